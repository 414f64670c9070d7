// Writing a piece in parts: after what the stream holds, in order, through
// short writes to a pipe and across more parts than one writev takes, and a
// failure reported.
#include "output/output_file.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace zentrovia {
namespace {

void Nothing(int) {}

// A signal caught while a write to a pipe waits for the reader ends that
// write short: the parts go on from where it stopped.
TEST(WriteParts, ShortWritesToAPipeLoseNothing) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* file = fdopen(ends[1], "wb");
  ASSERT_NE(file, nullptr);
  // More parts than one writev takes, some empty, far more bytes than the
  // pipe holds.
  std::vector<std::vector<uint8_t>> parts;
  std::string expected = "held by the stream";
  for (int k = 0; k < 3 * IOV_MAX; ++k) {
    const std::size_t size = k % 7 == 0 ? 0 : static_cast<std::size_t>(k % 1000);
    std::vector<uint8_t>& part = parts.emplace_back(size);
    for (std::size_t b = 0; b < part.size(); ++b) part[b] = static_cast<uint8_t>(k * 31 + b);
    expected.append(part.begin(), part.end());
  }
  const std::vector<std::span<const uint8_t>> spans(parts.begin(), parts.end());
  ASSERT_GE(std::fputs("held by the stream", file), 0);

  struct sigaction action {}, previous{};
  action.sa_handler = Nothing;
  action.sa_flags = SA_RESTART;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  std::atomic<bool> done{false};
  const pthread_t writer = pthread_self();
  std::thread signaller([&] {
    while (!done) {
      pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::string read;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
      read.append(buffer, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  EXPECT_TRUE(WriteParts(file, spans)) << std::strerror(errno);
  done = true;
  signaller.join();
  std::fclose(file);
  reader.join();
  close(ends[0]);
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(read.size(), expected.size());
  EXPECT_TRUE(read == expected);
}

TEST(WriteParts, AFailedWriteIsReported) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  std::FILE* file = fdopen(ends[1], "wb");
  ASSERT_NE(file, nullptr);
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const std::vector<uint8_t> bytes(100, 1);
  const std::span<const uint8_t> parts[] = {bytes, bytes};
  errno = 0;
  EXPECT_FALSE(WriteParts(file, parts));
  EXPECT_EQ(errno, EPIPE);
  std::signal(SIGPIPE, previous);
  std::fclose(file);
}

}  // namespace
}  // namespace zentrovia
