#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace mendrel::ips {

enum class ErrorKind {
    NotAPatch,          // no "PATCH" header
    CutShort,           // the patch ends inside a record
    MissingEnd,         // the records run out without the "EOF" marker
    EmptyRun,           // a run record with a count of zero
    DataAfterEnd,       // something other than a 3-byte truncation size after "EOF"
    TargetTooLarge,     // a byte that has to be written lies past what a record can reach
    TargetTooLongToCut, // a source is longer, and the target past what a truncation size holds
    CutInsideLeftOut    // moved back, the truncation size falls inside what the move leaves out
};

// What went wrong, in words a user of the tool can act on.
class Error {
public:
    explicit Error(ErrorKind kind, std::size_t record = 0)
        : m_kind(kind)
        , m_record(record) {}

    // A target that no patch can make: `position` is the first byte to write that lies at or past
    // `limit`, or for TargetTooLongToCut the target's length.
    static Error targetBeyond(ErrorKind kind, std::uint64_t position, std::uint64_t limit) {
        Error error(kind);
        error.m_position = position;
        error.m_limit = limit;
        return error;
    }

    // A patch moved back by `leftOut` bytes (a copier header left out) whose truncation size
    // `truncation` cuts the file inside those bytes: nothing of the file would be left.
    static Error cutInsideLeftOut(std::uint64_t truncation, std::uint64_t leftOut) {
        Error error(ErrorKind::CutInsideLeftOut);
        error.m_position = truncation;
        error.m_limit = leftOut;
        return error;
    }

    ErrorKind kind() const { return m_kind; }
    // The 1-based number of the record the problem was found in, 0 where none applies.
    std::size_t record() const { return m_record; }
    std::uint64_t position() const { return m_position; }
    std::string message() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    ErrorKind m_kind;
    std::size_t m_record;
    std::uint64_t m_position = 0;
    std::uint64_t m_limit = 0;
};

// A value or the reason there is none. Malformed input is an ordinary outcome here, never an
// exception.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(E error)
        : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const E& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

// Success carries nothing.
struct Done {};

} // namespace mendrel::ips
