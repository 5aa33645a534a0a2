// Captures what the code under test writes to standard output, through stdio
// or straight to the descriptor, for a test to compare.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        file_ = std::tmpfile();
        if (!file_)
            return;
        saved_ = dup(STDOUT_FILENO);
        if (saved_ >= 0)
            dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        Restore();
        if (file_)
            std::fclose(file_);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture; everything written since it began.
    std::string Take()
    {
        Restore();
        std::string out;
        if (!file_)
            return out;
        std::rewind(file_);
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;)
            out.append(buf, n);
        return out;
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }

    FILE* file_ = nullptr;
    int saved_ = -1;
};
