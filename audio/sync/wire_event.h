#pragma once
// The events a session queues for the JVM to poll, one JSON document each (wire_json.h).
//
// An event is made by the factory of its kind in `events`, which sets exactly the members that
// kind carries; every other member stays absent and is omitted from the document.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/sync/wire_types.h"
#include "platform/cloudkit/cloudkit.h"

namespace tessel::sync {

// How a command ended ("done" events).
enum class Outcome { ok, failed, account, network, quota };
// The state of the iCloud account ("account" events).
enum class Account { available, noAccount, restricted, unavailable, offline, notEntitled };
// Why a record was refused ("failed" events).
enum class Failure { other, quota, missing, tooLarge };
// How the sync zone was lost ("zone" events).
enum class Loss { deleted, purged, reset };

// The word each value stands for in a document: "OK", "NO_ACCOUNT", "TOO_LARGE", "PURGED", ...
std::string_view word(Outcome outcome);
std::string_view word(Account account);
std::string_view word(Failure failure);
std::string_view word(Loss loss);

// The loss word for the reason the platform gives for the zone's deletion.
Loss lossFor(cloudkit::CKDatabaseDeletionReason reason);

// One polled event. "t" names the kind; the other members are present only where the kind
// carries them; an array member the kind carries is present also when empty.
struct WireEvent {
    std::string t;
    std::optional<std::string> account;
    std::optional<std::string> user;
    std::optional<std::string> outcome;
    std::optional<Bytes> data;
    std::optional<std::vector<WireRecord>> records;
    std::optional<std::vector<std::string>> deleted;
    std::optional<std::string> name;
    std::optional<std::string> failure;
    std::optional<std::string> loss;

    friend bool operator==(const WireEvent&, const WireEvent&) = default;
};

namespace events {
// The account as the open command found it; "user" (the userHash of the signed-in user) is
// carried only when the account is available.
WireEvent account(Account account, std::string user = {});
// An account change: the new user's userHash on sign-in and switch, none on sign-out.
WireEvent user(std::optional<std::string> user);
// A new saved state: the bytes of its SavedState document.
WireEvent state(std::string_view savedStateDocument);
// The sync zone was deleted on the server.
WireEvent zone(Loss loss);
// Records fetched from the server, and names of records deleted there.
WireEvent fetched(std::vector<WireRecord> records, std::vector<std::string> deleted);
// Records saved by a send (their fields empty, their system fields present), and names whose
// deletion took effect.
WireEvent saved(std::vector<WireRecord> records, std::vector<std::string> deleted);
// A save was refused because the server's copy changed: that copy.
WireEvent conflict(WireRecord serverRecord);
// A record was refused, locally or by the server.
WireEvent failed(std::string name, Failure failure);
// A command has ended.
WireEvent done(Outcome outcome);
}  // namespace events

}  // namespace tessel::sync
