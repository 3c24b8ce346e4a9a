// The error style of the C++ core: a value, or the reason there is none,
// by default a one-line text. Library code returns it; the program decides
// what to print. A program whose failures carry more than a text (the
// scheduler's: the text and the stream it belongs on) names its own error
// type, which then converts to a failed Result on its own.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace quon {

template <class T, class E = std::string>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    template <class U = E, std::enable_if_t<!std::is_same_v<U, std::string>, int> = 0>
    Result(E error) : error_(std::move(error)) {}  // NOLINT: implicit on purpose
    static Result failure(E why) {
        Result r;
        r.error_ = std::move(why);
        return r;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // The reason; empty when there is a value.
    const E& error() const { return error_; }

  private:
    Result() = default;
    std::optional<T> value_;
    E error_{};
};

}  // namespace quon
