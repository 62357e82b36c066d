/*
 * Turns the event enums into the upper-case words written in documents and builds each kind of
 * polled event. Every factory starts from an event that holds only its kind in "t". It then
 * engages just the optional members that kind carries, so the JSON encoder omits the rest. The
 * array members a kind carries are engaged even when they are empty.
 */
#include "audio/sync/wire_event.h"

#include <utility>

namespace tessel::sync {

std::string_view word(Outcome outcome) {
    switch (outcome) {
        case Outcome::ok:
            return "OK";
        case Outcome::failed:
            return "FAILED";
        case Outcome::account:
            return "ACCOUNT";
        case Outcome::network:
            return "NETWORK";
        case Outcome::quota:
            return "QUOTA";
    }
    // Reached only for a value outside the enumerators, which falls back to the generic failure
    // word; the other word functions fall back the same way.
    return "FAILED";
}

std::string_view word(Account account) {
    switch (account) {
        case Account::available:
            return "AVAILABLE";
        case Account::noAccount:
            return "NO_ACCOUNT";
        case Account::restricted:
            return "RESTRICTED";
        case Account::unavailable:
            return "UNAVAILABLE";
        case Account::offline:
            return "OFFLINE";
        case Account::notEntitled:
            return "NOT_ENTITLED";
    }
    return "UNAVAILABLE";
}

std::string_view word(Failure failure) {
    switch (failure) {
        case Failure::other:
            return "OTHER";
        case Failure::quota:
            return "QUOTA";
        case Failure::missing:
            return "MISSING";
        case Failure::tooLarge:
            return "TOO_LARGE";
    }
    return "OTHER";
}

std::string_view word(Loss loss) {
    switch (loss) {
        case Loss::deleted:
            return "DELETED";
        case Loss::purged:
            return "PURGED";
        case Loss::reset:
            return "RESET";
    }
    return "DELETED";
}

// Purged and encrypted-data-reset have their own words; every other reason, deleted included,
// reads as a plain deletion.
Loss lossFor(cloudkit::CKDatabaseDeletionReason reason) {
    switch (reason) {
        case cloudkit::CKDatabaseDeletionReason::purged:
            return Loss::purged;
        case cloudkit::CKDatabaseDeletionReason::encryptedDataReset:
            return Loss::reset;
        default:
            return Loss::deleted;
    }
}

namespace events {
namespace {

// An event with only its kind set; each factory below adds its own members.
WireEvent kind(std::string_view t) {
    WireEvent event;
    event.t = t;
    return event;
}

}  // namespace

WireEvent account(Account account, std::string user) {
    auto event = kind("account");
    event.account = word(account);
    // The user hash is dropped for every other account state, so a caller may pass it whatever the
    // state; for example, noAccount with "0123" carries no user.
    if (account == Account::available) event.user = std::move(user);
    return event;
}

WireEvent user(std::optional<std::string> user) {
    auto event = kind("user");
    event.user = std::move(user);
    return event;
}

WireEvent state(std::string_view savedStateDocument) {
    auto event = kind("state");
    // The document's text is carried as raw bytes, which the encoder later writes as Base64 under
    // "data".
    event.data = Bytes(savedStateDocument.begin(), savedStateDocument.end());
    return event;
}

WireEvent zone(Loss loss) {
    auto event = kind("zone");
    event.loss = word(loss);
    return event;
}

// Both arrays are engaged, so an empty list of records or deletions is still written as an empty
// array.
WireEvent fetched(std::vector<WireRecord> records, std::vector<std::string> deleted) {
    auto event = kind("fetched");
    event.records = std::move(records);
    event.deleted = std::move(deleted);
    return event;
}

WireEvent saved(std::vector<WireRecord> records, std::vector<std::string> deleted) {
    auto event = kind("saved");
    event.records = std::move(records);
    event.deleted = std::move(deleted);
    return event;
}

WireEvent conflict(WireRecord serverRecord) {
    auto event = kind("conflict");
    // emplace engages an empty vector and returns it, so the event's records array holds exactly
    // the server's copy.
    event.records.emplace().push_back(std::move(serverRecord));
    return event;
}

WireEvent failed(std::string name, Failure failure) {
    auto event = kind("failed");
    event.name = std::move(name);
    event.failure = word(failure);
    return event;
}

WireEvent done(Outcome outcome) {
    auto event = kind("done");
    event.outcome = word(outcome);
    return event;
}

}  // namespace events
}  // namespace tessel::sync
