/*
 * Runs one child at a time and turns its pipes and its end into callbacks of the FLTK event loop.
 * The start forks, then watches the reading ends, and each readable pipe is drained until it has
 * nothing more for now. When the last open pipe has ended, a timer polls for the child's exit, and
 * only then is the end told and a new start possible. The callbacks carry the object's address, so
 * it must stay in place while they are registered.
 */
#include "gui/child_process.h"

#include <FL/Fl.H>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace gui {

namespace {

// Empty means the program beside the running executable.
std::string chosenCli;

}  // namespace

std::string cliProgram() {
    if (!chosenCli.empty()) {
        return chosenCli;
    }
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // The bare name is then taken from the current directory, since neither access nor execv
    // searches PATH.
    if (n <= 0) {
        return "quorvelin-cli";
    }
    // readlink writes no terminating null, so the length comes from its result. A path of
    // "/opt/q/gui" gives "/opt/q/quorvelin-cli".
    std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1) + "quorvelin-cli";
}

void useCliProgram(const std::string& path) {
    chosenCli = path;
}

ChildProcess::~ChildProcess() {
    // At the program's end, whose pipes the child could write to no more: it is asked to stop,
    // as Cancel asks it (an import takes back what it wrote).
    if (running()) {
        ::kill(pid_, SIGTERM);
    }
    // The loop would otherwise call back into a destroyed object; the same goes for the two timers
    // below.
    for (const int fd : {output_, errorOutput_}) {
        if (fd >= 0) {
            Fl::remove_fd(fd);
            ::close(fd);
        }
    }
    Fl::remove_timeout(waitForEnd, this);
    Fl::remove_timeout(endItNow, this);
}

std::string ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                                int input, bool errorsApart, Handlers handlers) {
    // Still true after the pipes have closed, until the child was waited for; the descriptors of
    // the earlier run are therefore closed before new ones replace them.
    if (running()) {
        return "another one runs";
    }
    // Tells of a missing or non-executable program at once. A failure of execv itself shows only
    // later, as text on the child's standard error and exit status 127.
    if (::access(program.c_str(), X_OK) != 0) {
        return program + ": " + std::strerror(errno);
    }
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || (errorsApart && ::pipe2(err, O_CLOEXEC) != 0)) {
        // Kept before the closing, which may change errno. If only the second pipe failed, the
        // first one's two ends are open and closed here.
        const int error = errno;
        for (const int fd : {out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return std::string("a pipe: ") + std::strerror(error);
    }
    // Made before the fork: the child only calls what is safe there.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const std::string failedStart = "quorvelin: starting " + program + " failed: ";

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        for (const int fd : {out[0], out[1], err[0], err[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return std::strerror(error);
    }
    if (pid == 0) {
        const int in = input >= 0 ? input : ::open("/dev/null", O_RDONLY);
        if (in >= 0 && in != 0) {
            ::dup2(in, 0);
        }
        ::dup2(out[1], 1);
        ::dup2(errorsApart ? err[1] : out[1], 2);
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        ::execv(program.c_str(), argv.data());
        // Taken before the writes, which may set errno anew.
        const char* why = std::strerror(errno);
        (void)!::write(2, failedStart.data(), failedStart.size());
        (void)!::write(2, why, std::strlen(why));
        (void)!::write(2, "\n", 1);
        ::_exit(127);
    }
    ::close(out[1]);
    ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
    // The parent has closed its writing end by now; were it open, the pipe would never report its
    // end.
    pid_ = pid;
    output_ = out[0];
    // What the previous run left stays readable, through errors() and stopAsked(), until this
    // point.
    partLine_.clear();
    errors_.clear();
    stopAsked_ = false;
    handlers_ = std::move(handlers);
    Fl::add_fd(output_, FL_READ, outputReady, this);
    if (errorsApart) {
        ::close(err[1]);
        ::fcntl(err[0], F_SETFL, ::fcntl(err[0], F_GETFL) | O_NONBLOCK);
        errorOutput_ = err[0];
        Fl::add_fd(errorOutput_, FL_READ, errorsReady, this);
    }
    return {};
}

void ChildProcess::stop(double grace) {
    // A second call neither sends the signal again nor prolongs the grace time.
    if (!running() || stopAsked_) {
        return;
    }
    stopAsked_ = true;
    ::kill(pid_, SIGTERM);
    Fl::add_timeout(grace, endItNow, this);
}

void ChildProcess::endItNow(void* self) {
    auto* child = static_cast<ChildProcess*>(self);
    if (child->running()) {
        ::kill(child->pid_, SIGKILL);
    }
}

// Needs a non-blocking descriptor: it reads until nothing is left, and a blocking read would then
// hold up the windows. With lines set, each complete line goes to the handler and the rest waits
// in the buffer: "ab\ncd" tells "ab" and keeps "cd", and a later "ef\n" tells "cdef".
bool ChildProcess::drain(int& fd, std::string& into, bool lines) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            if (lines) {
                std::size_t start = 0;
                std::size_t lf = 0;
                while ((lf = into.find('\n', start)) != std::string::npos) {
                    if (handlers_.line) {
                        handlers_.line(into.substr(start, lf - start));
                    }
                    start = lf + 1;
                }
                into.erase(0, start);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        break;  // the end of its output, or a read error
    }
    Fl::remove_fd(fd);
    ::close(fd);
    // A reference to the member, so this is how pipeEnded learns that the pipe is closed.
    fd = -1;
    return false;
}

void ChildProcess::outputReady(int /*fd*/, void* self) {
    auto* child = static_cast<ChildProcess*>(self);
    if (child->drain(child->output_, child->partLine_, true)) {
        return;
    }
    // The last line had no line feed; it is told before the end is.
    if (!child->partLine_.empty()) {
        if (child->handlers_.line) {
            child->handlers_.line(child->partLine_);
        }
        child->partLine_.clear();
    }
    child->pipeEnded();
}

void ChildProcess::errorsReady(int /*fd*/, void* self) {
    auto* child = static_cast<ChildProcess*>(self);
    if (!child->drain(child->errorOutput_, child->errors_, false)) {
        child->pipeEnded();
    }
}

void ChildProcess::pipeEnded() {
    // Without separate errors the second descriptor is -1 from the start, so the output's end is
    // enough; otherwise whichever pipe closes last gets here.
    if (output_ < 0 && errorOutput_ < 0) {
        Fl::add_timeout(0.0, waitForEnd, this);
    }
}

// Once its output has ended, waits for the child's end without holding up the windows.
void ChildProcess::waitForEnd(void* self) {
    auto* child = static_cast<ChildProcess*>(self);
    int status = 0;
    const pid_t ended = ::waitpid(child->pid_, &status, WNOHANG);
    // The child has closed its output but not exited yet, so it is asked after again in 20
    // milliseconds.
    if (ended == 0) {
        Fl::repeat_timeout(0.02, waitForEnd, self);
        return;
    }
    // No status could be had; the handler gets the one of an exit with 127, as for a failed execv.
    if (ended < 0) {
        status = W_EXITCODE(127, 0);
    }
    // Cleared before the handler is called, or a start from within it would be refused.
    child->pid_ = -1;
    // A kill still pending from stop() would otherwise hit the next run.
    Fl::remove_timeout(endItNow, self);
    if (child->handlers_.ended) {
        // The handler may start the next run.
        const auto tell = child->handlers_.ended;
        // Called through the copy, because a start from within replaces the stored handlers while
        // this one is still executing.
        tell(status);
    }
}

}  // namespace gui
