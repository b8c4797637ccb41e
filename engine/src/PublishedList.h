// A list that a rendering thread reads without ever waiting while a caller
// replaces it: the channels the mixer sums, a channel's DSP procedures, its
// sync procedures.
//
// A published list is immutable. The writer (one at a time, serialised by
// its caller) first builds the next list, which may throw and then changes
// nothing, and publishes it in a second step that cannot fail; it gets the
// replaced list back and frees it only once no reader can still hold it
// (Mixer::quiesce, or the decoding channel's reader lock). Splitting the two
// steps lets a caller make every allocation of a change before the change is
// seen by anyone. The reader only loads the pointer: it never waits,
// allocates or frees.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace engine {

template <typename T>
class PublishedList {
public:
    using List = std::vector<T>;

    PublishedList() = default;
    ~PublishedList() { delete current_.load(); }
    PublishedList(const PublishedList &) = delete;
    PublishedList &operator=(const PublishedList &) = delete;

    // Reader: the published list; nullptr while it is empty.
    const List *load() const { return current_.load(std::memory_order_seq_cst); }

    // Writer: the current list with item inserted before the first entry
    // for which insertBefore(entry) holds (at the end when none does).
    template <typename Predicate>
    std::unique_ptr<const List> withInserted(const T &item, Predicate insertBefore) const {
        const List *cur = current_.load();
        auto next = cur ? std::make_unique<List>(*cur) : std::make_unique<List>();
        next->insert(std::find_if(next->begin(), next->end(), insertBefore), item);
        return next;
    }
    std::unique_ptr<const List> withAppended(const T &item) const {
        return withInserted(item, [](const T &) { return false; });
    }

    // Writer: the current list without the entries for which drop(entry)
    // holds.
    template <typename Predicate>
    std::unique_ptr<const List> without(Predicate drop) const {
        auto next = std::make_unique<List>();
        if (const List *cur = current_.load()) {
            next->reserve(cur->size());
            for (const T &entry : *cur)
                if (!drop(entry))
                    next->push_back(entry);
        }
        return next;
    }

    // Writer: makes next the published list (an empty one is published as
    // nullptr) and returns the list it replaced.
    std::unique_ptr<const List> publish(std::unique_ptr<const List> next) noexcept {
        if (next && next->empty())
            next.reset();
        return std::unique_ptr<const List>(
            current_.exchange(next.release(), std::memory_order_seq_cst));
    }

private:
    std::atomic<const List *> current_{nullptr};
};

} // namespace engine
