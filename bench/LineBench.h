// What the two line benchmarks (load_bench, service_bench) share: their run folders, the list
// of line counts, percentiles and the descriptor limit that hundreds of lines need.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace linebench {

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// "30,120,240" -> {30, 120, 240}; items that are not positive numbers are left out.
inline std::vector<int> ParseList(const std::string& s) {
    std::vector<int> out;
    size_t pos = 0;
    while (pos <= s.size()) {
        const size_t end = std::min(s.find(',', pos), s.size());
        if (int n = std::atoi(s.substr(pos, end - pos).c_str()); n > 0) out.push_back(n);
        pos = end + 1;
    }
    return out;
}

// A run's folder goes with the run, whichever way it ends, unless it is to be kept.
struct TempDir {
    std::string path;
    bool keep = false;
    explicit TempDir(const char* name) {
        std::string tmpl = std::string("/tmp/") + name + "-XXXXXX";
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty() && !keep) std::filesystem::remove_all(path, ec);
        if (!path.empty() && keep) std::fprintf(stderr, "the run's folder is kept: %s\n", path.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Every line holds a socket to the exchange: raise the soft limit as far as the hard one allows.
inline void RaiseFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

}  // namespace linebench
