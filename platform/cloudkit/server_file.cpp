// A simulated server kept in a SQLite file, so that processes sharing the file share a server.
//
// The file holds the whole server as one CBOR document in one row; every call reads it and,
// when it changed the server, writes it back inside one immediate transaction. Slow for large
// servers and honest about it: this is a test double, not a database.
#include <sqlite3.h>

#include <stdexcept>

#include "base/mutex.h"

#include "platform/cloudkit/simulated_cloud.h"
#include "platform/cloudkit/system_fields_archive.h"

namespace cloudkit::sim {
namespace {

using nlohmann::json;

// Encodes each key as an object with "k" and one of "b" (bytes, as CBOR binary), "s", "i" or "d",
// in allKeys order. Any value that is not bytes, text or an integer reaches std::get<double>,
// which throws bad_variant_access unless it holds a double.
json valuesToJson(const CKRecordValues& values) {
    json out = json::array();
    for (const auto& key : values.allKeys()) {
        const auto* value = values.objectForKey(key);
        json entry = {{"k", key}};
        if (const auto* bytes = std::get_if<Bytes>(value)) {
            entry["b"] = json::binary(*bytes);
        } else if (const auto* text = std::get_if<std::string>(value)) {
            entry["s"] = *text;
        } else if (const auto* number = std::get_if<std::int64_t>(value)) {
            entry["i"] = *number;
        } else {
            entry["d"] = std::get<double>(*value);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// Reverses valuesToJson, testing the tags in the same order. An entry with none of b, s or i must
// carry d; otherwise at() throws, and fromBytes turns that into none.
void valuesFromJson(const json& in, CKRecordValues& values) {
    for (const auto& entry : in) {
        auto key = entry.at("k").get<std::string>();
        if (entry.contains("b")) {
            values.setObject(std::move(key), Bytes(entry.at("b").get_binary()));
        } else if (entry.contains("s")) {
            values.setObject(std::move(key), entry.at("s").get<std::string>());
        } else if (entry.contains("i")) {
            values.setObject(std::move(key), entry.at("i").get<std::int64_t>());
        } else {
            values.setObject(std::move(key), entry.at("d").get<double>());
        }
    }
}

// The system fields travel as their archive, so change tag and dates survive the round trip. Plain
// and encrypted values are kept apart so each returns to its own set.
json recordToJson(const CKRecord& record) {
    return {{"system", json::binary(archiveSystemFields(record))},
            {"values", valuesToJson(record.values())},
            {"encrypted", valuesToJson(record.encryptedValues())}};
}

// The record comes back from the archive with its ID and system fields. None means the archive was
// unreadable, and the exception makes the whole server load fail.
CKRecord recordFromJson(const json& in) {
    const auto& archive = in.at("system").get_binary();
    auto record = unarchiveSystemFields(archive.data(), archive.size());
    if (!record) throw std::runtime_error("not a record");
    valuesFromJson(in.at("values"), record->values());
    valuesFromJson(in.at("encrypted"), record->encryptedValues());
    return std::move(*record);
}

// A zone ID is a two-element array, name then owner; zoneIDFromJson reads it back by position.
json zoneIDToJson(const CKRecordZoneID& zone) {
    return {zone.zoneName, zone.ownerName};
}
CKRecordZoneID zoneIDFromJson(const json& in) {
    return {in.at(0).get<std::string>(), in.at(1).get<std::string>()};
}

}  // namespace

// Writes the whole server as one CBOR map. For each zone it stores the generation, the records
// with their change number and counted size, and the tombstones; after the zones come the zone
// change log and the counters. Keeping each record's seq lets fromBytes rebuild the zone's change
// index.
Bytes Server::toBytes() const {
    json zoneList = json::array();
    for (const auto& [id, zone] : zones) {
        json records = json::array();
        for (const auto& [name, stored] : zone.records) {
            records.push_back({{"record", recordToJson(stored.record)},
                               {"seq", stored.seq},
                               {"size", stored.size}});
        }
        json tombstones = json::array();
        for (const auto& [name, tomb] : zone.tombstones) {
            tombstones.push_back({{"name", name}, {"seq", tomb.seq}, {"type", tomb.type}});
        }
        zoneList.push_back({{"id", zoneIDToJson(id)},
                            {"generation", zone.generation},
                            {"records", records},
                            {"tombstones", tombstones}});
    }
    json log = json::array();
    for (const auto& entry : changeLog) {
        log.push_back({{"seq", entry.seq},
                       {"zone", zoneIDToJson(entry.zone)},
                       {"deleted", entry.deleted},
                       {"reason", int(entry.reason)}});
    }
    // Without seq and generations, a reloaded server would hand out numbers already used. Without
    // used, the quota check would start again from zero.
    return json::to_cbor(json{{"zones", zoneList},
                              {"log", log},
                              {"seq", seq},
                              {"generations", generations},
                              {"used", used}});
}

namespace {

// How deep the server's document nests (zones, records, their values): a file nested deeper
// was not written by this stand-in. nlohmann's CBOR reader descends recursively, so such a
// file (100,000 nested arrays) would overflow the stack.
constexpr std::size_t kMaxServerDepth = 32;

// Reads nothing, and stops a reading that nests beyond kMaxServerDepth before it goes deeper.
class DepthBound final : public nlohmann::json_sax<json> {
public:
    // The value callbacks accept everything and keep nothing; only the container callbacks count
    // depth.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Returning false stops sax_parse at once, so with a limit of 32 the 33rd level is refused
    // before it is entered.
    bool start_object(std::size_t) override { return ++depth_ <= kMaxServerDepth; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override { return ++depth_ <= kMaxServerDepth; }
    bool end_array() override { return --depth_, true; }
    // A malformed document ends the pass with false instead of an exception, so fromBytes treats
    // it the same as one that nests too deep.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    std::size_t depth_ = 0;
};

}  // namespace

// Checks in two passes. A SAX pass checks only nesting, and the full from_cbor parse runs only on
// data that pass accepted. Any missing key, wrong type or unreadable record throws and is caught
// below. The result is built in a local and returned only at the end, so a bad file gives none
// rather than a partial server.
std::optional<Server> Server::fromBytes(const Bytes& bytes) {
    try {
        DepthBound bound;
        if (!json::sax_parse(bytes, &bound, nlohmann::detail::input_format_t::cbor)) {
            return std::nullopt;
        }
        const auto in = json::from_cbor(bytes);
        Server server;
        for (const auto& z : in.at("zones")) {
            Zone zone;
            zone.generation = z.at("generation").get<std::int64_t>();
            for (const auto& r : z.at("records")) {
                auto record = recordFromJson(r.at("record"));
                auto name = record.recordID().recordName;
                const auto recordSeq = r.at("seq").get<std::int64_t>();
                // Rebuilds the change index, seq to name, from each stored seq; a before of 0
                // means there is nothing to erase. For example, record a at 5 and tombstone b at 5
                // leave one index entry against two items, which the check below rejects.
                zone.changed(name, 0, recordSeq);
                zone.records.insert_or_assign(
                    std::move(name),
                    Stored{std::move(record), recordSeq, r.at("size").get<std::int64_t>()});
            }
            for (const auto& t : z.at("tombstones")) {
                auto name = t.at("name").get<std::string>();
                const auto tombSeq = t.at("seq").get<std::int64_t>();
                zone.changed(name, 0, tombSeq);
                zone.tombstones.insert_or_assign(
                    std::move(name), Tombstone{tombSeq, t.at("type").get<std::string>()});
            }
            // Two changes under one number: not a server this stand-in wrote.
            if (zone.changes.size() != zone.records.size() + zone.tombstones.size()) {
                return std::nullopt;
            }
            server.zones.insert_or_assign(zoneIDFromJson(z.at("id")), std::move(zone));
        }
        // Read back in file order. databaseChangesSince binary-searches the log by seq, so it
        // relies on that order rising.
        for (const auto& e : in.at("log")) {
            server.changeLog.push_back({e.at("seq").get<std::int64_t>(),
                                        zoneIDFromJson(e.at("zone")), e.at("deleted").get<bool>(),
                                        CKDatabaseDeletionReason(e.at("reason").get<int>())});
        }
        server.seq = in.at("seq").get<std::int64_t>();
        server.generations = in.at("generations").get<std::int64_t>();
        server.used = in.at("used").get<std::int64_t>();
        return server;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Owns one SQLite connection to the server file. The table holds at most one row, whose id is
// forced to 1 by CHECK and whose blob is the output of Server::toBytes. It cannot be copied, so
// the handle is closed by one owner.
struct World::ServerFile {
    sqlite3* db = nullptr;

    explicit ServerFile(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            // sqlite3_open_v2 can fail and still hand back a handle that needs closing. A null
            // handle means SQLite could not allocate one, and sqlite3_close accepts null.
            const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error("cannot open the server file: " + message);
        }
        // Waits up to ten seconds for another connection's lock before a statement reports busy,
        // so processes sharing the file wait their turn instead of failing.
        sqlite3_busy_timeout(db, 10000);
        execute(
            "CREATE TABLE IF NOT EXISTS server ("
            "id INTEGER PRIMARY KEY CHECK (id = 1), state BLOB NOT NULL)");
    }
    ~ServerFile() { sqlite3_close(db); }
    ServerFile(const ServerFile&) = delete;
    ServerFile& operator=(const ServerFile&) = delete;

    // Any SQLite failure, including busy past the timeout, reaches the caller as
    // CKErrorInternalError.
    void execute(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw Error(CKErrorInternalError);
        }
    }

    // Returns the stored blob, or empty bytes when row 1 does not exist yet, as in a new file.
    Bytes read() {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT state FROM server WHERE id = 1", -1, &statement,
                               nullptr) != SQLITE_OK) {
            throw Error(CKErrorInternalError);
        }
        Bytes state;
        const int step = sqlite3_step(statement);
        // The blob pointer is only valid until finalize, so the bytes are copied here first.
        if (step == SQLITE_ROW) {
            const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0));
            state.assign(blob, blob + sqlite3_column_bytes(statement, 0));
        }
        sqlite3_finalize(statement);
        // Finalize runs before the check so the statement is released on every path.
        if (step != SQLITE_ROW && step != SQLITE_DONE) throw Error(CKErrorInternalError);
        return state;
    }

    // INSERT OR REPLACE lets the first write create row 1 and each later write replace it.
    // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time.
    void write(const Bytes& state) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO server (id, state) VALUES (1, ?)", -1,
                               &statement, nullptr) != SQLITE_OK) {
            throw Error(CKErrorInternalError);
        }
        sqlite3_bind_blob64(statement, 1, state.data(), state.size(), SQLITE_TRANSIENT);
        const int step = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE) throw Error(CKErrorInternalError);
    }
};

// Without a file, the in-memory server is used as it stands and nothing happens here. With a file,
// BEGIN IMMEDIATE takes the write lock at once, so no other process can change the server between
// this read and the write in commit. The file's server then replaces the one in memory.
ServerTransaction::ServerTransaction(World& w) : w(w) {
    if (!w.file) return;
    w.file->execute("BEGIN IMMEDIATE");
    open = true;
    try {
        before = w.file->read();
        // An empty file means no server yet, so the in-memory server is reset to empty rather than
        // kept.
        if (before.empty()) {
            w.server.clear();
        } else if (auto server = Server::fromBytes(before)) {
            w.server = std::move(*server);
        } else {
            throw Error(CKErrorInternalError);
        }
    } catch (...) {
        // Rolls back before rethrowing and clears open, so the destructor does nothing more.
        w.file->execute("ROLLBACK");
        open = false;
        throw;
    }
}

// A transaction that was never committed, because its caller threw or returned early, is rolled
// back. Its changes stay in w.server, but the next transaction replaces them from the file.
ServerTransaction::~ServerTransaction() {
    w.mutex_.assertHeld();  // held for the transaction's whole life
    if (!open) return;
    try {
        w.file->execute("ROLLBACK");
    } catch (...) {
        // Nothing was written; the next transaction reads the file afresh.
    }
}

// Writes only when the serialized server differs from what was read, so read-only calls leave the
// file untouched. If the write or COMMIT throws, open stays true and the destructor rolls back.
void ServerTransaction::commit() {
    w.mutex_.assertHeld();  // held for the transaction's whole life
    if (!open) return;
    const auto after = w.server.toBytes();
    if (after != before) w.file->write(after);
    w.file->execute("COMMIT");
    open = false;
}

}  // namespace cloudkit::sim

namespace cloudkit::control {

// Opens the file before taking the world lock, so a slow or failing open holds no lock and leaves
// the old setting in place. The in-memory server is cleared in both cases: with a file, the next
// transaction loads it; without one, calls start from an empty server.
void useServerFile(std::optional<std::string> path) {
    auto& w = sim::world();
    std::shared_ptr<sim::World::ServerFile> file;
    if (path) file = std::make_shared<sim::World::ServerFile>(*path);
    tessel::MutexLock lock(w.mutex_);
    w.file = std::move(file);
    w.server.clear();
}

}  // namespace cloudkit::control
