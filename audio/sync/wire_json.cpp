/*
 * Parses and writes the wire documents with nlohmann::json. Each decoder bounds nesting on the raw
 * text, parses without exceptions and requires an object. It reads members through a lookup that
 * turns a missing member into null, so missing and null fail the same type checks. Records are
 * read and written by shared helpers, byte strings travel as Base64, and every encoder goes
 * through one dump that turns a write failure into none.
 */
#include "audio/sync/wire_json.h"

#include <utility>

#include "audio/sync/base64.h"
#include "audio/sync/constants.h"

namespace tessel::sync {
namespace {

using nlohmann::json;

// The parsed object, or none for text that is too deep, not JSON, or not an object.
std::optional<json> parseObject(std::string_view text) {
    // Rejected before parsing so that no deep value is ever built; kMaxJsonDepth + 1 nested
    // brackets never reach the parser.
    if (!withinDepth(text, kMaxJsonDepth)) return std::nullopt;
    // With exceptions off, bad syntax, trailing text or invalid UTF-8 yields a discarded value
    // instead of a throw.
    json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return std::nullopt;  // a discarded value too
    return value;
}

// A member of the object, or null when it is missing (a missing member reads as null).
const json& member(const json& object, const char* name) {
    // A shared null returned by reference, so both outcomes are references and no member is
    // copied.
    static const json absent;
    const auto found = object.find(name);
    return found == object.end() ? absent : *found;
}

std::optional<Bytes> bytesOf(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return decodeBase64(value.get_ref<const std::string&>());
}

std::optional<WireRecord> recordOf(const json& value) {
    if (!value.is_object()) return std::nullopt;
    const json& name = member(value, "name");
    const json& type = member(value, "type");
    const json& fields = member(value, "fields");
    const json& system = member(value, "system");
    // A missing or null required member fails these checks just as a value of the wrong type does.
    if (!name.is_string() || !type.is_string() || !fields.is_object()) return std::nullopt;
    WireRecord record;
    record.name = name.get<std::string>();
    record.type = type.get<std::string>();
    for (const auto& [key, field] : fields.items()) {
        auto bytes = bytesOf(field);
        // One bad field value invalidates the whole record.
        if (!bytes) return std::nullopt;
        record.fields.emplace(key, std::move(*bytes));
    }
    // Missing and null both leave system absent; any other value must be a string that decodes as
    // Base64.
    if (!system.is_null()) {
        record.system = bytesOf(system);
        if (!record.system) return std::nullopt;
    }
    return record;
}

json toJson(const WireRecord& record) {
    json fields = json::object();
    for (const auto& [key, value] : record.fields) fields[key] = encodeBase64(value);
    json out = {{"name", record.name}, {"type", record.type}, {"fields", std::move(fields)}};
    // An absent system is omitted, not written as null.
    if (record.system) out["system"] = encodeBase64(*record.system);
    return out;
}

// The compact text, or none when a text in it is not valid UTF-8 (or memory ran out).
std::optional<std::string> dump(const json& value) {
    try {
        // Under the library's default strict handling, dump throws on text that is not valid
        // UTF-8; the catch turns that, and an allocation failure, into none.
        return value.dump();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

bool withinDepth(std::string_view json, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                // Skipping the character after a backslash keeps an escaped quote from ending the
                // string and an escaped backslash from escaping the closing quote.
                ++i;  // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Fails as soon as the count passes the limit; with limit 2, "[[[" fails at its third
            // character.
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::optional<WireRecord> decodeWireRecord(std::string_view text) {
    const auto object = parseObject(text);
    if (!object) return std::nullopt;
    return recordOf(*object);
}

std::optional<SendRequest> decodeSendRequest(std::string_view text) {
    const auto object = parseObject(text);
    if (!object) return std::nullopt;
    const json& records = member(*object, "records");
    const json& deletes = member(*object, "deletes");
    // Both arrays are required, even when they are empty.
    if (!records.is_array() || !deletes.is_array()) return std::nullopt;
    SendRequest request;
    request.records.reserve(records.size());
    for (const auto& value : records) {
        auto record = recordOf(value);
        // One bad record or delete name invalidates the whole request; duplicate names pass
        // through unchanged.
        if (!record) return std::nullopt;
        request.records.push_back(std::move(*record));
    }
    request.deletes.reserve(deletes.size());
    for (const auto& value : deletes) {
        if (!value.is_string()) return std::nullopt;
        request.deletes.push_back(value.get<std::string>());
    }
    return request;
}

std::optional<SavedState> decodeSavedState(std::string_view text) {
    auto object = parseObject(text);
    if (!object) return std::nullopt;
    const json& zone = member(*object, "zone");
    if (!zone.is_boolean()) return std::nullopt;
    SavedState state;
    state.zone = zone.get<bool>();
    // find is used here instead of member so the engine state can be moved out of the parsed
    // object; a null engine counts as none.
    if (auto engine = object->find("engine"); engine != object->end() && !engine->is_null()) {
        state.engine = std::move(*engine);
    }
    return state;
}

std::optional<std::string> encode(const WireRecord& record) {
    return dump(toJson(record));
}

std::optional<std::string> encode(const SavedState& state) {
    json out = json::object();
    // A null engine is omitted, so it decodes back to none.
    if (state.engine && !state.engine->is_null()) out["engine"] = *state.engine;
    out["zone"] = state.zone;
    return dump(out);
}

std::optional<std::string> encode(const WireEvent& event) {
    json out = {{"t", event.t}};
    // Writes a text member only when it is present, which keeps absent members out of the
    // document.
    auto text = [&](const char* name, const std::optional<std::string>& value) {
        if (value) out[name] = *value;
    };
    text("account", event.account);
    text("user", event.user);
    text("outcome", event.outcome);
    if (event.data) out["data"] = encodeBase64(*event.data);
    if (event.records) {
        // Built from an explicit empty array so an engaged but empty list is written as [] and not
        // as null.
        json records = json::array();
        for (const auto& record : *event.records) records.push_back(toJson(record));
        out["records"] = std::move(records);
    }
    if (event.deleted) out["deleted"] = *event.deleted;
    text("name", event.name);
    text("failure", event.failure);
    text("loss", event.loss);
    return dump(out);
}

}  // namespace tessel::sync
