// A fresh temporary directory for one test, removed with its contents.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vkrtest {

// Makes a uniquely named directory under a parent, by default the system temporary directory, when
// constructed, and removes it with everything inside when destroyed. The helpers build paths
// inside it, write and read whole files in binary mode, and copy matching files in. Copying is
// deleted, so exactly one object owns and removes each directory.
class TempDir {
public:
    explicit TempDir(const std::filesystem::path &parent = std::filesystem::temp_directory_path()) {
        static std::atomic<int> counter{0};
        // The process id keeps processes apart, and the atomic counter, shared by every TempDir in
        // the process, keeps directories within one process apart. For example, the third
        // directory made in process 812 is "vkrtest_812_2".
        path_ = parent / ("vkrtest_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string path() const { return path_.string(); }
    std::string file(const std::string &name) const { return (path_ / name).string(); }
    std::string write(const std::string &name, const std::string &content) const {
        std::string p = file(name);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete when its path is returned; an existing file is truncated.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // Copies in the files of `from` whose names start with `prefix` (a
    // data set: "Harvoldt_").
    void copyFrom(const std::filesystem::path &from, const std::string &prefix) const {
        // Only the top level of `from` is scanned. rfind(prefix, 0) == 0 holds only when the name
        // starts with the prefix. copy_file throws if the target already exists.
        for (const auto &entry : std::filesystem::directory_iterator(from))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                std::filesystem::copy_file(entry.path(), path_ / entry.path().filename());
    }
    std::string read(const std::string &name) const {
        std::ifstream in(file(name), std::ios::binary);
        // A missing file reads as the empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

}  // namespace vkrtest
