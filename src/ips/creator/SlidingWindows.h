#pragma once

// The double-ended queues of the patch maker's sliding windows.

#include <bit>
#include <cassert>
#include <cstddef>
#include <memory>
#include <vector>

namespace mendrel::ips::creator {

// A double-ended queue over a fixed-capacity ring, for the sliding windows of known bound. The
// ring's size is a power of two, so that wrapping around is a mask.
template <typename T>
class Window {
public:
    explicit Window(std::size_t capacity)
        : m_mask(std::bit_ceil(capacity) - 1)
        , m_items(std::make_unique_for_overwrite<T[]>(m_mask + 1)) {}

    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    const T& front() const { return m_items[m_head]; }
    const T& back() const { return m_items[(m_head + m_size - 1) & m_mask]; }

    void pushBack(const T& item) {
        assert(m_size <= m_mask);
        m_items[(m_head + m_size) & m_mask] = item;
        ++m_size;
    }
    void popBack() { --m_size; }
    void popFront() {
        m_head = (m_head + 1) & m_mask;
        --m_size;
    }
    void clear() { m_size = 0; }

private:
    std::size_t m_mask;
    std::unique_ptr<T[]> m_items;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

// A double-ended queue that grows on demand: there is one per byte value, and most stay short.
template <typename T>
class GrowingWindow {
public:
    bool empty() const { return m_head == m_items.size(); }
    const T& front() const { return m_items[m_head]; }
    const T& back() const { return m_items.back(); }

    void pushBack(const T& item) { m_items.push_back(item); }
    void popBack() { m_items.pop_back(); }
    void popFront() {
        ++m_head;
        if (m_head == m_items.size())
            clear();
        else if (m_head >= kCompactFrom && m_head * 2 >= m_items.size())
            compact();
    }
    void clear() {
        m_items.clear();
        m_head = 0;
    }
    // Gives back the memory of a time when the window held far more than it does now.
    void trim() {
        if (m_items.capacity() > 4 * (m_items.size() - m_head) + kCompactFrom) {
            compact();
            m_items.shrink_to_fit();
        }
    }

private:
    static constexpr std::size_t kCompactFrom = 64;

    void compact() {
        m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }

    std::vector<T> m_items;
    std::size_t m_head = 0;
};

} // namespace mendrel::ips::creator
