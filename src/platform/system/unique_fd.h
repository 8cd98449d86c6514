#pragma once
// An owned file descriptor, closed when the owner goes.

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace sollumo::sys {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        UniqueFd(std::move(other)).swap(*this);
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Closes now and returns 0 or the errno value: a delayed write error may
    // show only here. EINTR counts as closed (Linux frees the descriptor).
    int close()
    {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }

private:
    void swap(UniqueFd& other) noexcept { std::swap(fd_, other.fd_); }

    int fd_;
};

} // namespace sollumo::sys
