// Another process for the tests of what two processes of the program may do
// at once: a child made by fork runs a body (taking locks, opening files),
// hands its result to the test, and then holds on to whatever the body took
// until the test lets it end. For tests only; header-only.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace koru::platform::testing {

class OtherProcess {
 public:
  // Starts the child and waits until body has returned there; result() is
  // what it returned (0-255), -1 when the child died first.
  explicit OtherProcess(const std::function<int()>& body) {
    int toParent[2];
    int toChild[2];
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toParent[0]);
      ::close(toChild[1]);
      const unsigned char result = static_cast<unsigned char>(body());
      (void)!::write(toParent[1], &result, 1);
      char ignored;
      while (::read(toChild[0], &ignored, 1) > 0) {
      }
      ::_exit(0);  // no exit procedures, no destructors: as a process ends when killed
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    release_ = toChild[1];
    unsigned char result = 0;
    if (pid_ > 0 && ::read(toParent[0], &result, 1) == 1) result_ = result;
    ::close(toParent[0]);
  }
  ~OtherProcess() { End(); }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  int result() const { return result_; }

  // Lets the child end and waits until it has.
  void End() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  int result_ = -1;
};

}  // namespace koru::platform::testing
