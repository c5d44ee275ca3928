// SPDX-License-Identifier: MIT
#include "ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "loop_thread.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// True when the kernel lists a listening socket on 127.0.0.1:port. Asked
// here rather than by connecting: a trial connection makes ser2net open the
// device and hold it a moment after.
bool ListeningOnLoopback(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is a listening socket; connections that share the local port have other states and
    // are passed over.
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

}  // namespace

std::string FindSer2net() {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    const std::string path = std::string(dir) + "/ser2net";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Binding to port 0 lets the kernel choose. The port is released again before the return, so
// another process could take it before the caller does. Returns 0 if the bind fails.
uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

Ser2netServer::Ser2netServer(const std::string& folder, const std::string& device,
                             const std::string& lineSettings, uint16_t rawPort)
    : device_(device),
      rawPort_(rawPort != 0 ? rawPort : FreeLoopbackPort()),
      telnetPort_(FreeLoopbackPort()) {
  const std::string program = FindSer2net();
  if (program.empty()) return;
  const std::string config = folder + "/ser2net.yaml";
  // The temporary stream closes at the end of this statement, so the whole configuration is on
  // disk before the child starts.
  std::ofstream(config) << "connection: &raw\n"
                        << "  accepter: tcp,127.0.0.1," << rawPort_ << "\n"
                        << "  connector: serialdev," << device << "," << lineSettings << ",local\n"
                        << "connection: &rfc2217\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << telnetPort_ << "\n"
                        << "  connector: serialdev," << device << "," << lineSettings << ",local\n";
  const std::string log = folder + "/ser2net.log";
  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies before its destructor runs takes ser2net with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The copies made by dup2 do not inherit close-on-exec, so 1 and 2 stay open in ser2net while
    // `out` itself closes.
    dup2(out, 1);
    dup2(out, 2);
    // With -n ser2net stays in the foreground, so pid_ remains the process to signal and reap.
    execl(program.c_str(), "ser2net", "-n", "-d", "-c", config.c_str(), nullptr);
    // Reached only if execl fails. _exit skips the exit handlers and buffered output that the
    // child copied from the test process.
    _exit(127);
  }
}

Ser2netServer::~Ser2netServer() {
  // A pid of -1 must not reach kill, which would take it as every process it may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // 300 rounds of 10 ms make the three seconds of grace.
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool Ser2netServer::Ready() {
  // The constructor returns without waiting for ser2net to listen, so call this before connecting.
  // If ser2net exits early, the wait still runs to its limit before this returns false.
  return pid_ > 0 && WaitUntil([&] {
           return ListeningOnLoopback(rawPort_) && ListeningOnLoopback(telnetPort_);
         });
}

bool Ser2netServer::DeviceReleased() {
  return WaitUntil([&] {
    std::error_code error;
    // Each entry links to an open file of ser2net. The comparison is with the link's target, so
    // device_ must be the device's real path, not a symbolic link to it. If the folder cannot be
    // read, the loop sees no entries and the device counts as released.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error))
      if (fs::read_symlink(entry.path(), error) == device_) return false;
    return true;
  });
}
