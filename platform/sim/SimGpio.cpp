// GPIO lines of the simulated kernel.
//
// The board's sysfs is plain files in the root, so what a shell line wrote to
// them is taken after the line, as the kernel takes it at once: each number
// written to export makes its gpioN folder (direction "in", the value the
// folder already has or 0) and unexport removes it; a direction changed to
// "out" drives the line low unless the same line wrote a value, "high" and
// "low" drive it so. The switch-off line driven high cuts the power. A board
// powered up has no line exported.
#include "platform/BoardFs.h"
#include "platform/sim/SimInternal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

static const int kPowerLine = 117;  // the switch-off line
static const int kGpioCount = 1024;

struct GpioLine {
    std::string direction;
    std::string value;
};

static std::mutex s_gpioMutex;  // guards s_lines
static std::map<int, GpioLine> s_lines;

static std::string ReadWord(const std::string& path)
{
    std::string out;
    if (FILE* f = BoardFopen(path.c_str(), "r")) {
        char buf[64];
        size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        out.assign(buf, n);
    }
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back())))
        out.pop_back();
    return out;
}

static void WriteWord(const std::string& path, const std::string& word)
{
    if (FILE* f = BoardFopen(path.c_str(), "w")) {
        std::fprintf(f, "%s\n", word.c_str());
        std::fclose(f);
    }
}

// Line numbers written to a control file since the last call; the file is
// emptied.
static std::vector<int> TakeNumbers(const char* path)
{
    std::vector<int> out;
    FILE* f = BoardFopen(path, "r");
    if (!f)
        return out;
    char buf[256];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    if (n == 0)
        return out;
    buf[n] = '\0';
    for (char* p = buf; *p;) {
        char* end;
        long v = std::strtol(p, &end, 10);
        if (end == p) {
            ++p;
            continue;
        }
        if (v >= 0 && v < kGpioCount)
            out.push_back(static_cast<int>(v));
        p = end;
    }
    if (FILE* w = BoardFopen(path, "w"))
        std::fclose(w);
    return out;
}

static std::string LineDir(int n)
{
    return "/sys/class/gpio/gpio" + std::to_string(n);
}

// Removes a gpioN folder with its two files.
static void RemoveLine(int n)
{
    const std::string dir = LineDir(n);
    BoardRemove((dir + "/direction").c_str());
    BoardRemove((dir + "/value").c_str());
    BoardRmdir(dir.c_str());
}

void SimGpioReset()
{
    std::lock_guard<std::mutex> lock(s_gpioMutex);
    s_lines.clear();
    std::vector<int> left;
    if (DIR* d = BoardOpendir("/sys/class/gpio")) {
        while (struct dirent* e = readdir(d)) {
            int n = -1;
            char tail = 0;
            if (std::sscanf(e->d_name, "gpio%d%c", &n, &tail) == 1 && n >= 0 && n < kGpioCount)
                left.push_back(n);
        }
        closedir(d);
    }
    for (int n : left)
        RemoveLine(n);
}

bool SimGpioAfterLine()
{
    std::lock_guard<std::mutex> lock(s_gpioMutex);
    for (int n : TakeNumbers("/sys/class/gpio/export")) {
        if (s_lines.count(n))
            continue;
        const std::string dir = LineDir(n);
        BoardMkdir(dir.c_str(), 0755);
        GpioLine line{"in", ReadWord(dir + "/value")};
        if (line.value.empty()) {
            line.value = "0";
            WriteWord(dir + "/value", line.value);
        }
        WriteWord(dir + "/direction", line.direction);
        s_lines[n] = line;
    }
    for (int n : TakeNumbers("/sys/class/gpio/unexport")) {
        if (s_lines.erase(n))
            RemoveLine(n);
    }
    bool cut = false;
    for (auto& [n, line] : s_lines) {
        const std::string dir = LineDir(n);
        const bool wasHigh = line.direction == "out" && line.value == "1";
        std::string direction = ReadWord(dir + "/direction");
        std::string value = ReadWord(dir + "/value");
        if (direction != line.direction) {
            if (direction == "high" || direction == "low") {
                value = direction == "high" ? "1" : "0";
                direction = "out";
                WriteWord(dir + "/direction", direction);
                WriteWord(dir + "/value", value);
            } else if (direction == "out" && line.direction != "out" && value == line.value) {
                value = "0";
                WriteWord(dir + "/value", value);
            }
        }
        line.direction = direction;
        line.value = value;
        if (n == kPowerLine && !wasHigh && direction == "out" && value == "1")
            cut = true;
    }
    return cut;
}
