#include "app/TraceOutput.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace orvane::app {

void IgnoreWriteSignals() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

namespace {

// Creates the file for writing, in one step with the check that nothing of
// that name exists, so a file that appears meanwhile is not written over.
// The bytes go out as written, "\n" included, on every platform.
std::FILE* CreateNew(const std::string& name) {
#ifdef _WIN32
    const std::wstring path = std::filesystem::path(name).wstring();
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        // The file made a moment ago goes again, so that a later run is not refused it; errno stays _fdopen's.
        const int why = errno;
        _close(fd);
        _wunlink(path.c_str());
        errno = why;
    }
#else
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w");
    if (!file) {
        // The file made a moment ago goes again, so that a later run is not refused it; errno stays fdopen's.
        const int why = errno;
        ::close(fd);
        ::unlink(name.c_str());
        errno = why;
    }
#endif
    return file;
}

// What has the name already, for the refusal; empty when nothing has it (or
// it cannot be told).
std::string WhatIsThere(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path path(name);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) return {};
    constexpr char kNotNew[] = "; a trace goes to a new file only";
    switch (status.type()) {
    case fs::file_type::not_found:
    case fs::file_type::none:
        return {};
    case fs::file_type::regular:
        return "exists already; a trace never writes over a file";
    case fs::file_type::directory:
        return std::string("is a folder") + kNotNew;
    case fs::file_type::symlink:
        // Following it would create a file elsewhere, or write over one.
        return std::string(fs::exists(fs::status(path, error)) ? "is a symbolic link" : "is a dangling symbolic link") +
               kNotNew;
    case fs::file_type::fifo:
        return std::string("is a named pipe") + kNotNew;
    case fs::file_type::socket:
        return std::string("is a socket") + kNotNew;
    case fs::file_type::block:
    case fs::file_type::character:
        return std::string("is a device") + kNotNew;
    default:
        return std::string("exists already") + kNotNew;
    }
}

}  // namespace

// Hands every byte to the C stream, which buffers it; a flush of the
// std::ostream flushes the file. The first failure's errno is kept for the
// message that tells it.
class TraceOutput::FileBuf final : public std::streambuf {
public:
    explicit FileBuf(std::FILE* file) : file_(file) {}

    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return std::fputc(traits_type::to_char_type(c), file_) == EOF ? failed() : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::size_t wanted = static_cast<std::size_t>(n);
        const std::size_t written = std::fwrite(s, 1, wanted, file_);
        if (written != wanted) failed();
        return static_cast<std::streamsize>(written);
    }
    int sync() override { return std::fflush(file_) == 0 ? 0 : (failed(), -1); }

private:
    int_type failed() {
        if (error_ == 0) error_ = errno != 0 ? errno : EIO;
        return traits_type::eof();
    }

    std::FILE* file_;
    int error_ = 0;
};

TraceOutput::TraceOutput() : stream_(&std::cerr) {}

TraceOutput::~TraceOutput() {
    if (fileStream_) fileStream_->flush();
    if (file_) std::fclose(file_);
}

bool TraceOutput::open(const std::string& file, std::string& error) {
    if (file.empty()) return true;
    file_ = CreateNew(file);
    if (!file_) {
        const int why = errno;
        error = WhatIsThere(file);
        if (!error.empty()) return false;
        error = why == EEXIST ? std::string("exists already; a trace never writes over a file")
                              : std::string("cannot be created: ") + std::strerror(why);
        return false;
    }
    name_ = file;
    buf_ = std::make_unique<FileBuf>(file_);
    fileStream_ = std::make_unique<std::ostream>(buf_.get());
    stream_ = fileStream_.get();
    return true;
}

void TraceOutput::sayFailure(const char* program) const {
    if (!buf_) return;
    std::fprintf(stderr, "%s: %s: the trace cannot be written (%s); it stops here\n", program, name_.c_str(),
                 std::strerror(buf_->error()));
    std::fflush(stderr);
}

}  // namespace orvane::app
