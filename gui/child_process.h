// The quorvelin-cli beside the program, run as a child process while the windows go on: its
// standard output (and standard error, kept apart or mixed in) comes through pipes that the
// event loop watches (Fl::add_fd), line by line, and its end is told once both pipes have
// closed and the child was waited for. The windows' background work (Sync now, the import
// window's preview and import) runs this way, so that the program keeps its one thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace gui {

// The quorvelin-cli that the windows run: the one beside the running program's executable,
// unless useCliProgram() named another.
std::string cliProgram();
// For tests, whose executables lie elsewhere: `path` from now on (empty: beside it again).
void useCliProgram(const std::string& path);

class ChildProcess {
  public:
    struct Handlers {
        // A line of its standard output, without the line feed (the last one may lack it).
        std::function<void(const std::string& line)> line;
        // Its end, once its output is over: the status as waitpid gives it.
        std::function<void(int status)> ended;
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `args` (argv[0] included), with `input` as its standard input
    // (a descriptor that stays the caller's; -1: /dev/null) and no other file of the program
    // open. With `errorsApart` its standard error is kept for errors(); otherwise its lines come
    // with the output's. Returns empty, or why it could not start ("a pipe: Too many open
    // files"). Only while none runs.
    std::string start(const std::string& program, const std::vector<std::string>& args, int input,
                      bool errorsApart, Handlers handlers);

    bool running() const { return pid_ > 0; }
    // Asks it to stop (SIGTERM); when it has not ended after `grace` seconds, ends it
    // (SIGKILL). Its end is told as any end.
    void stop(double grace = 5.0);
    // Whether stop() was called for this run.
    bool stopAsked() const { return stopAsked_; }
    // What it wrote on standard error (with `errorsApart`).
    const std::string& errors() const { return errors_; }

  private:
    static void outputReady(int fd, void* self);
    static void errorsReady(int fd, void* self);
    static void waitForEnd(void* self);
    static void endItNow(void* self);
    // Reads what is there; false once the pipe has ended (and was closed).
    bool drain(int& fd, std::string& into, bool lines);
    void pipeEnded();

    pid_t pid_ = -1;
    int output_ = -1;
    int errorOutput_ = -1;
    std::string partLine_;
    std::string errors_;
    bool stopAsked_ = false;
    Handlers handlers_;
};

}  // namespace gui
