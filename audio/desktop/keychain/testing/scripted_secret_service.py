#!/usr/bin/env python3
"""A Secret Service of our own for the keychain tests, on the session bus it is started on.

It keeps items in memory in one collection (the default alias), speaks the
dh-ietf1024-sha256-aes128-cbc-pkcs7 transfer, and can be scripted to answer slowly, not at
all, with items that vanish once a search has named them, with duplicates and with huge search
answers, through the control interface com.quorvane.tessel.ScriptedSecrets on /control. Errors
read as gnome-keyring 42 gives them. It prints "ready" on standard output once it owns its name.
"""
import os
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from cryptography.hazmat.primitives import hashes, padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.secrets'
SERVICE_PATH = '/org/freedesktop/secrets'
COLLECTION_PATH = SERVICE_PATH + '/collection/login'
SERVICE = 'org.freedesktop.Secret.Service'
COLLECTION = 'org.freedesktop.Secret.Collection'
ITEM = 'org.freedesktop.Secret.Item'
SESSION = 'org.freedesktop.Secret.Session'
PROPERTIES = 'org.freedesktop.DBus.Properties'
CONTROL = 'com.quorvane.tessel.ScriptedSecrets'
ALGORITHM = 'dh-ietf1024-sha256-aes128-cbc-pkcs7'
# RFC 2409's second Oakley group, the 1024-bit prime of the transfer; generator 2.
PRIME = int(
    'FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A0879'
    '8E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B'
    '0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF', 16)


class Gone(dbus.DBusException):
    """What gnome-keyring answers for an object path that names nothing."""
    _dbus_error_name = 'org.freedesktop.DBus.Error.UnknownMethod'


class Script:
    """What the tests have scripted, and what the service saw."""

    def __init__(self):
        self.delay_ms = 0
        self.drop = False
        self.vanishing = False
        self.extra_paths = []
        self.bad_public_key = False
        self.bad_cipher = False
        self.requests = 0


class Secrets(dbus.service.FallbackObject):
    """The service, its one collection and its items and sessions, all under one fallback."""

    def __init__(self, bus, script):
        super().__init__(bus, SERVICE_PATH)
        self.script = script
        self.items = {}  # number -> {'attributes', 'value', 'modified', 'label'}
        self.sessions = {}  # number -> AES key
        self.session_owners = {}  # number -> the client's unique name
        # A client's sessions end with its connection, as in every Secret Service.
        bus.add_signal_receiver(self.name_owner_changed, 'NameOwnerChanged',
                                'org.freedesktop.DBus', 'org.freedesktop.DBus',
                                '/org/freedesktop/DBus')
        self.next_item = 1
        self.next_session = 1

    def name_owner_changed(self, name, old_owner, new_owner):
        if new_owner == '':
            for number in [n for n, owner in self.session_owners.items() if owner == name]:
                self.sessions.pop(number, None)
                self.session_owners.pop(number, None)

    # ---- answering -----------------------------------------------------------------------------

    def answer(self, ok, fail, work):
        """Answers a request of the Secret Service as scripted: later, or never."""
        self.script.requests += 1
        if self.script.drop:
            return

        def reply():
            try:
                result = work()
            except dbus.DBusException as error:
                fail(error)
            else:
                ok(*result) if isinstance(result, tuple) else ok(result)
            return False

        if self.script.delay_ms > 0:
            GLib.timeout_add(self.script.delay_ms, reply)
        else:
            reply()

    def item_number(self, rel):
        prefix = '/collection/login/'
        if not rel.startswith(prefix):
            raise Gone('Object does not exist at path "%s"' % (SERVICE_PATH + rel))
        try:
            number = int(rel[len(prefix):])
        except ValueError:
            raise Gone('Object does not exist at path "%s"' % (SERVICE_PATH + rel))
        if number not in self.items:
            raise Gone('Object does not exist at path "%s"' % (SERVICE_PATH + rel))
        return number

    def key_of(self, session):
        number = int(str(session).rsplit('/', 1)[1])
        if number not in self.sessions:
            raise dbus.DBusException('no such session', name='org.freedesktop.Secret.Error.NoSession')
        return self.sessions[number]

    def matching(self, attributes):
        return sorted(n for n, item in self.items.items()
                      if all(item['attributes'].get(k) == v for k, v in attributes.items()))

    def add_item(self, attributes, value, modified, label=''):
        number = self.next_item
        self.next_item += 1
        self.items[number] = {'attributes': dict(attributes), 'value': bytes(value),
                              'modified': int(modified), 'label': label}
        return dbus.ObjectPath('%s/%d' % (COLLECTION_PATH, number))

    @staticmethod
    def opened(key, secret):
        _, iv, cipher, _ = secret
        decryptor = Cipher(algorithms.AES(key), modes.CBC(bytes(iv))).decryptor()
        padded = decryptor.update(bytes(cipher)) + decryptor.finalize()
        unpadder = padding.PKCS7(128).unpadder()
        return unpadder.update(padded) + unpadder.finalize()

    @staticmethod
    def sealed(session, key, value, bad=False):
        iv = os.urandom(16)
        padder = padding.PKCS7(128).padder()
        padded = padder.update(value) + padder.finalize()
        if bad:
            padded = bytes(16)  # ends in a zero byte: no valid padding
        encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
        cipher = encryptor.update(padded) + encryptor.finalize()
        return (dbus.ObjectPath(session), dbus.ByteArray(iv), dbus.ByteArray(cipher),
                'application/octet-stream')

    # ---- the service ---------------------------------------------------------------------------

    @dbus.service.method(SERVICE, in_signature='sv', out_signature='vo', rel_path_keyword='rel',
                         sender_keyword='sender', async_callbacks=('ok', 'fail'))
    def OpenSession(self, algorithm, peer, rel, sender, ok, fail):
        def work():
            if algorithm != ALGORITHM:
                raise dbus.DBusException('not supported',
                                         name='org.freedesktop.DBus.Error.NotSupported')
            private = int.from_bytes(os.urandom(64), 'big')
            ours = pow(2, private, PRIME)
            shared = pow(int.from_bytes(bytes(peer), 'big'), private, PRIME)
            key = HKDF(algorithm=hashes.SHA256(), length=16, salt=None,
                       info=b'').derive(shared.to_bytes(128, 'big'))
            number = self.next_session
            self.next_session += 1
            self.sessions[number] = key
            self.session_owners[number] = sender
            # A public value outside the group (the prime itself), which a client must refuse.
            public = PRIME if self.script.bad_public_key else ours
            return (dbus.ByteArray(public.to_bytes(128, 'big')),
                    dbus.ObjectPath('%s/session/%d' % (SERVICE_PATH, number)))
        self.answer(ok, fail, work)

    @dbus.service.method(SERVICE, in_signature='a{ss}', out_signature='aoao',
                         rel_path_keyword='rel', async_callbacks=('ok', 'fail'))
    def SearchItems(self, attributes, rel, ok, fail):
        def work():
            found = self.matching(attributes)
            paths = [dbus.ObjectPath('%s/%d' % (COLLECTION_PATH, n)) for n in found]
            if self.script.vanishing:
                for number in found:
                    del self.items[number]
            return dbus.Array(paths + self.script.extra_paths, signature='o'), \
                dbus.Array([], signature='o')
        self.answer(ok, fail, work)

    @dbus.service.method(SERVICE, in_signature='s', out_signature='o', rel_path_keyword='rel',
                         async_callbacks=('ok', 'fail'))
    def ReadAlias(self, name, rel, ok, fail):
        self.answer(ok, fail, lambda: dbus.ObjectPath(COLLECTION_PATH if name == 'default' else '/'))

    @dbus.service.method(PROPERTIES, in_signature='ss', out_signature='v', rel_path_keyword='rel',
                         async_callbacks=('ok', 'fail'))
    def Get(self, interface, name, rel, ok, fail):
        def work():
            if rel == '/':
                return dbus.Array([dbus.ObjectPath(COLLECTION_PATH)], signature='o', variant_level=1)
            if rel == '/collection/login' and name == 'Locked':
                return dbus.Boolean(False, variant_level=1)
            number = self.item_number(rel)
            if name == 'Modified':
                return dbus.UInt64(self.items[number]['modified'], variant_level=1)
            raise dbus.DBusException('no such property',
                                     name='org.freedesktop.DBus.Error.InvalidArgs')
        self.answer(ok, fail, work)

    # ---- the collection ------------------------------------------------------------------------

    @dbus.service.method(COLLECTION, in_signature='a{sv}(oayays)b', out_signature='oo',
                         rel_path_keyword='rel', async_callbacks=('ok', 'fail'))
    def CreateItem(self, properties, secret, replace, rel, ok, fail):
        def work():
            if rel != '/collection/login':
                raise Gone('Object does not exist at path "%s"' % (SERVICE_PATH + rel))
            attributes = properties.get('org.freedesktop.Secret.Item.Attributes', {})
            value = self.opened(self.key_of(secret[0]), secret)
            path = self.add_item(attributes, value, time.time(),
                                 str(properties.get('org.freedesktop.Secret.Item.Label', '')))
            return path, dbus.ObjectPath('/')
        self.answer(ok, fail, work)

    # ---- items and sessions --------------------------------------------------------------------

    @dbus.service.method(ITEM, in_signature='o', out_signature='(oayays)', rel_path_keyword='rel',
                         async_callbacks=('ok', 'fail'))
    def GetSecret(self, session, rel, ok, fail):
        def work():
            number = self.item_number(rel)
            return (self.sealed(session, self.key_of(session), self.items[number]['value'],
                                self.script.bad_cipher),)
        self.answer(ok, fail, work)

    @dbus.service.method(ITEM, in_signature='(oayays)', out_signature='', rel_path_keyword='rel',
                         async_callbacks=('ok', 'fail'))
    def SetSecret(self, secret, rel, ok, fail):
        def work():
            number = self.item_number(rel)
            self.items[number]['value'] = self.opened(self.key_of(secret[0]), secret)
            self.items[number]['modified'] = int(time.time())
            return ()
        self.answer(ok, fail, work)

    @dbus.service.method(ITEM, in_signature='', out_signature='o', rel_path_keyword='rel',
                         async_callbacks=('ok', 'fail'))
    def Delete(self, rel, ok, fail):
        def work():
            del self.items[self.item_number(rel)]
            return dbus.ObjectPath('/')
        self.answer(ok, fail, work)

    @dbus.service.method(SESSION, in_signature='', out_signature='', rel_path_keyword='rel',
                         async_callbacks=('ok', 'fail'))
    def Close(self, rel, ok, fail):
        def work():
            self.sessions.pop(int(rel.rsplit('/', 1)[1]), None)
            return ()
        self.answer(ok, fail, work)


class Control(dbus.service.Object):
    """What the tests script; answered at once, whatever the service's own script."""

    def __init__(self, bus, script, secrets):
        super().__init__(bus, '/control')
        self.script = script
        self.secrets = secrets

    @dbus.service.method(CONTROL, in_signature='u')
    def SetDelay(self, milliseconds):
        self.script.delay_ms = int(milliseconds)

    @dbus.service.method(CONTROL, in_signature='b')
    def SetDrop(self, drop):
        self.script.drop = bool(drop)

    @dbus.service.method(CONTROL, in_signature='b')
    def SetVanishing(self, vanishing):
        self.script.vanishing = bool(vanishing)

    @dbus.service.method(CONTROL, in_signature='b')
    def SetBadPublicKey(self, bad):
        self.script.bad_public_key = bool(bad)

    @dbus.service.method(CONTROL, in_signature='b')
    def SetBadCipher(self, bad):
        self.script.bad_cipher = bool(bad)

    @dbus.service.method(CONTROL, in_signature='u')
    def SetExtraPaths(self, count):
        self.script.extra_paths = [dbus.ObjectPath('%s/extra%d' % (COLLECTION_PATH, i))
                                   for i in range(count)]

    @dbus.service.method(CONTROL, in_signature='', out_signature='u')
    def TakeRequestCount(self):
        count, self.script.requests = self.script.requests, 0
        return count

    @dbus.service.method(CONTROL, in_signature='', out_signature='u')
    def OpenSessions(self):
        return len(self.secrets.sessions)

    @dbus.service.method(CONTROL, in_signature='a{ss}ayt', out_signature='o')
    def AddItem(self, attributes, value, modified):
        return self.secrets.add_item(attributes, value, modified)

    @dbus.service.method(CONTROL, in_signature='a{ss}', out_signature='aay')
    def Values(self, attributes):
        return dbus.Array([dbus.ByteArray(self.secrets.items[n]['value'])
                           for n in self.secrets.matching(attributes)], signature='ay')


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    script = Script()
    secrets = Secrets(bus, script)
    control = Control(bus, script, secrets)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    print('ready', flush=True)
    loop = GLib.MainLoop()
    # Ends with its standard input (the test that started it).
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, lambda *_: loop.quit())
    loop.run()
    del control, name


if __name__ == '__main__':
    main()
