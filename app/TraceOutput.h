// Where a program's trace goes: standard error, or a file of its own that
// the program creates and never writes over. A file that stops taking the
// trace (a full disk, a size limit) is told on standard error; standard
// error itself failing can be told nowhere.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace orvane::app {

// A write to a pipe or socket whose reader went away, or to a file at the
// size limit, fails (EPIPE, EFBIG) instead of ending the program, which may
// have an axis moving. Call first.
void IgnoreWriteSignals();

class TraceOutput {
public:
    TraceOutput();
    ~TraceOutput();
    TraceOutput(const TraceOutput&) = delete;
    TraceOutput& operator=(const TraceOutput&) = delete;

    // Standard error for an empty name; otherwise creates the file, failing when anything of that name exists.
    // False with the reason in error: what has the name ("is a folder"), or why the file cannot be created.
    bool open(const std::string& file, std::string& error);
    // The stream the trace lines go to; standard error until a file was opened.
    std::ostream& stream() { return *stream_; }
    // The trace could not be written and has stopped: says so, and why, on standard error when it went to a file.
    void sayFailure(const char* program) const;

private:
    class FileBuf;

    std::string name_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<FileBuf> buf_;
    std::unique_ptr<std::ostream> fileStream_;
    std::ostream* stream_;
};

}  // namespace orvane::app
