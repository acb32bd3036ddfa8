// Stands in for uips.exe in the window tests: records each run's arguments and behaves as
// the test asks through its environment.
//   FAKE_UIPS_LOG      file to which "RUN" and then each argument, one per line, are appended
//   FAKE_UIPS_STDOUT   text written to the output, as it is, first
//   FAKE_UIPS_STDERR   text written to the error output
//   FAKE_UIPS_EXIT     exit code (default 0)
//   FAKE_UIPS_WAIT_FOR a file whose appearance ends the run, so a test can hold it running
//   FAKE_UIPS_WAITING  the command ("a", "c", "i") whose runs wait; every run waits without it
//   FAKE_UIPS_DONE     a file into which the run writes its process id as it ends
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (const char* log = std::getenv("FAKE_UIPS_LOG")) {
        std::ofstream out(log, std::ios::app);
        out << "RUN\n";
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
    }
    if (const char* output = std::getenv("FAKE_UIPS_STDOUT")) {
        std::fputs(output, stdout);
        std::fflush(stdout);
    }
    const char* waiting = std::getenv("FAKE_UIPS_WAITING");
    const char* waitFor = std::getenv("FAKE_UIPS_WAIT_FOR");
    if (waitFor && (waiting == nullptr || (argc > 1 && std::string(argv[1]) == waiting))) {
        while (!std::filesystem::exists(waitFor))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (const char* message = std::getenv("FAKE_UIPS_STDERR"))
        std::fprintf(stderr, "%s\n", message);
    if (const char* done = std::getenv("FAKE_UIPS_DONE"))
        std::ofstream(done) << ::getpid() << '\n';
    const char* exitCode = std::getenv("FAKE_UIPS_EXIT");
    return exitCode ? std::atoi(exitCode) : 0;
}
