#pragma once
// The most recent records of a stand-in's calls. Tests read what the last few calls did; a program
// that runs for days and calls a stand-in millions of times keeps no more than `kCapacity` of them,
// so its memory stays flat. Not thread-safe: the owner guards it with its own mutex.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace tessel {

template <typename T>
class RecentRecords {
public:
    // More records than any test reads back, few enough that long texts stay small in total.
    static constexpr std::size_t kCapacity = 256;

    // Keeps `record`, forgetting the oldest when `kCapacity` are kept. Returns its number: records
    // are numbered from 0 in the order they were added since the last clear().
    std::uint64_t add(T record) {
        if (records_.size() == kCapacity) {
            records_.pop_front();
            ++first_;
        }
        records_.push_back(std::move(record));
        return first_ + records_.size() - 1;
    }

    // The record numbered `number`, or null when it was forgotten or never added.
    T* find(std::uint64_t number) {
        if (number < first_ || number - first_ >= records_.size()) return nullptr;
        return &records_[static_cast<std::size_t>(number - first_)];
    }

    // The records kept, oldest first.
    std::vector<T> all() const { return {records_.begin(), records_.end()}; }

    // The records kept, oldest first; forgets them (numbering goes on).
    std::vector<T> take() {
        std::vector<T> taken(std::make_move_iterator(records_.begin()),
                             std::make_move_iterator(records_.end()));
        first_ += records_.size();
        records_.clear();
        return taken;
    }

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }

    void clear() {
        records_.clear();
        first_ = 0;
    }

private:
    std::deque<T> records_;
    std::uint64_t first_ = 0;  // the number of records_.front()
};

}  // namespace tessel
