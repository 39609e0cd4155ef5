// Another process for lock tests: a forked child with its own LockManager
// (its own lock-file descriptors, as a separate program would have) that
// runs commands sent through a pipe and answers each with the engine code
// of the outcome. Every command waits for its answer, so the two processes
// are always in step without sleeping.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "paradox/errors.h"
#include "paradox/lock/lock_manager.h"
#include "paradox/table.h"

namespace diduriza::testing {

class LockPeer {
  public:
    LockPeer() {
        // A peer that died must make a command fail, not end the test program.
        signal(SIGPIPE, SIG_IGN);
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) std::abort();
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            close(to_child[1]);
            close(from_child[0]);
            Serve(to_child[0], from_child[1]);
            _exit(0);
        }
        close(to_child[0]);
        close(from_child[1]);
        commands_ = to_child[1];
        answers_ = from_child[0];
    }
    ~LockPeer() {
        if (pid_ > 0) {
            Send("quit", "", "");
            Reap();
        }
        close(commands_);
        close(answers_);
    }
    LockPeer(const LockPeer&) = delete;
    LockPeer& operator=(const LockPeer&) = delete;

    px::DBIResult Open(const std::string& dir, const std::string& table) {
        return Send("open", dir, table);
    }
    px::DBIResult Close(const std::string& dir, const std::string& table) {
        return Send("close", dir, table);
    }
    // Opens the table itself (the engine's open, with the peer's own session).
    px::DBIResult OpenTable(const std::string& dir, const std::string& table) {
        return Send("table", dir, table);
    }
    px::DBIResult Persist(const std::string& dir, const std::string& table) {
        return Send("persist", dir, table);
    }
    px::DBIResult Release(const std::string& dir, const std::string& table) {
        return Send("release", dir, table);
    }
    // The write lock of a change, held until EndWrite; Exclude then keeps
    // readers off as the change's writing does.
    px::DBIResult Write(const std::string& dir, const std::string& table) {
        return Send("write", dir, table);
    }
    px::DBIResult Exclude(const std::string& dir, const std::string& table) {
        return Send("exclude", dir, table);
    }
    px::DBIResult EndWrite(const std::string& dir, const std::string& table) {
        return Send("unwrite", dir, table);
    }
    // A reader's lock while it reads, held until EndRead.
    px::DBIResult Read(const std::string& dir, const std::string& table) {
        return Send("read", dir, table);
    }
    px::DBIResult EndRead(const std::string& dir, const std::string& table) {
        return Send("unread", dir, table);
    }
    // The lock on the record of `table` whose identity is `identity`.
    px::DBIResult LockRecord(const std::string& dir, const std::string& table,
                             const std::string& identity) {
        return Send("record", dir, table + "|" + identity);
    }
    // A lock on the first byte of a file, as another program holds one on
    // its own lock file.
    px::DBIResult HoldFileLock(const std::string& path) { return Send("holdfile", path, "-"); }
    // How long the peer's locks wait for others.
    px::DBIResult SetWait(int milliseconds) {
        return Send("wait", "-", std::to_string(milliseconds));
    }
    // Ends the child as a crash would: no lock is released by the child.
    void Kill() {
        kill(pid_, SIGKILL);
        Reap();
    }

  private:
    static constexpr px::DBIResult kNoAnswer = 0xFFFF;

    px::DBIResult Send(const std::string& verb, const std::string& dir, const std::string& table) {
        const std::string line = verb + "\t" + dir + "\t" + table + "\n";
        if (write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return kNoAnswer;
        }
        const std::string answer = ReadLine(answers_);
        return answer.empty()
                   ? kNoAnswer
                   : static_cast<px::DBIResult>(std::strtoul(answer.c_str(), nullptr, 16));
    }

    void Reap() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    static std::string ReadLine(int fd) {
        std::string line;
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    static void Serve(int commands, int answers) {
        px::LockManager locks(sys::Env::Default());
        std::multimap<std::string, px::TableLock> opens;
        std::multimap<std::string, std::unique_ptr<px::Table>> tables;
        std::map<std::string, px::WriteLock> writes;
        std::map<std::string, px::TableLock> reads;
        std::vector<px::RecordLock> records;
        std::vector<std::unique_ptr<sys::File>> files;
        for (;;) {
            const std::string line = ReadLine(commands);
            const size_t tab1 = line.find('\t');
            const size_t tab2 = line.find('\t', tab1 + 1);
            if (tab1 == std::string::npos || tab2 == std::string::npos) return;
            const std::string verb = line.substr(0, tab1);
            const std::string dir = line.substr(tab1 + 1, tab2 - tab1 - 1);
            const std::string table = line.substr(tab2 + 1);
            if (verb == "quit") return;
            px::DBIResult code = px::DBIERR_NONE;
            try {
                if (verb == "open") {
                    opens.emplace(table, locks.AcquireOpen(dir, table));
                } else if (verb == "close") {
                    const auto it = opens.find(table);
                    if (it == opens.end())
                        code = px::DBIERR_NOTLOCKED;
                    else
                        opens.erase(it);
                } else if (verb == "table") {
                    // The child's engine session was copied by fork before the
                    // parent held any lock in the folder, so its lock file
                    // descriptors are its own, as another program's would be.
                    tables.emplace(table, px::Table::Open(dir + "/" + table));
                } else if (verb == "persist") {
                    locks.AcquirePersistent(dir, table);
                } else if (verb == "release") {
                    locks.ReleasePersistent(dir, table);
                } else if (verb == "write") {
                    writes[table] = locks.AcquireWrite(dir, table);
                } else if (verb == "exclude") {
                    writes.at(table).ExcludeReaders();
                } else if (verb == "unwrite") {
                    writes.erase(table);
                } else if (verb == "read") {
                    reads[table] = locks.AcquireRead(dir, table);
                } else if (verb == "unread") {
                    reads.erase(table);
                } else if (verb == "record") {
                    const size_t bar = table.find('|');
                    records.push_back(
                        locks.AcquireRecord(dir, table.substr(0, bar), table.substr(bar + 1)));
                } else if (verb == "wait") {
                    locks.SetWaitTime(std::chrono::milliseconds(std::stoi(table)));
                } else if (verb == "holdfile") {
                    std::unique_ptr<sys::File> file;
                    if (!sys::Env::Default()->Open(dir, sys::OpenMode::kReadWrite, &file).ok() ||
                        !file->Lock(0, 1, /*exclusive=*/true).ok()) {
                        code = px::DBIERR_OSLOCKVIOL;
                    } else {
                        files.push_back(std::move(file));
                    }
                }
            } catch (const px::EngineError& error) {
                code = error.code();
            }
            char answer[8];
            const int n = std::snprintf(answer, sizeof answer, "%04X\n", code);
            if (write(answers, answer, static_cast<size_t>(n)) != n) return;
        }
    }

    pid_t pid_ = -1;
    int commands_ = -1;
    int answers_ = -1;
};

}  // namespace diduriza::testing
