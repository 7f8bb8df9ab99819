// The built program run as a child in the test's working directory, its
// standard output and error kept in files, for tests where two programs
// meet on one file or where a lock lives in another process.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tvx::test {

struct ChildOutcome {
    int status = -1;   // the exit status, or 128 + n after signal n
    std::string out;
    std::string err;
};

class Child {
public:
    // Starts the program with `args`; stdin is /dev/null.
    explicit Child(const std::vector<std::string>& args)
    {
        static int serial = 0;
        const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++serial);
        out_path_ = ".child-out-" + tag;
        err_path_ = ".child-err-" + tag;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            std::string program = TVX_PROGRAM;
            std::vector<std::string> copy = args;
            std::vector<char*> argv = {program.data()};
            for (auto& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (pid_ > 0 && !waited_) wait();
    }

    pid_t pid() const { return pid_; }

    ChildOutcome wait()
    {
        int wstatus = 0;
        ::waitpid(pid_, &wstatus, 0);
        waited_ = true;
        ChildOutcome r;
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        r.out = slurp(out_path_);
        r.err = slurp(err_path_);
        ::unlink(out_path_.c_str());
        ::unlink(err_path_.c_str());
        return r;
    }

private:
    static std::string slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    pid_t pid_ = -1;
    bool waited_ = false;
    std::string out_path_;
    std::string err_path_;
};

inline ChildOutcome run_child(const std::vector<std::string>& args) { return Child(args).wait(); }

}  // namespace tvx::test
