// vellaro-remux [--cancel-at STEP] IN OUT
// Remuxes a recording (fragmented MP4) into a regular MP4 the way "save as"
// does, printing each progress step; the exit code is the remux result
// (0 done, 1 failed, 2 cancelled). --cancel-at makes the progress callback
// answer -1 at that step, as a user pressing Cancel would.
#include "recording/remuxfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Options {
    int cancelAt = 0;
};

int onProgress(void *context, int step)
{
    const Options *options = static_cast<const Options *>(context);
    std::printf("step %d\n", step);
    std::fflush(stdout);
    return options->cancelAt > 0 && step >= options->cancelAt ? -1 : 0;
}

int usage()
{
    std::fprintf(stderr, "usage: vellaro-remux [--cancel-at STEP] IN OUT\n");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--cancel-at") == 0) {
        if (arg + 1 >= argc)
            return usage();
        options.cancelAt = std::atoi(argv[arg + 1]);
        arg += 2;
    }
    if (argc - arg != 2)
        return usage();

    const int result = remuxFile(argv[arg], argv[arg + 1], &options, onProgress);
    std::printf("result %d\n", result);
    if (result != 0)
        std::printf("message %s\n", remuxMessage());
    return result;
}
