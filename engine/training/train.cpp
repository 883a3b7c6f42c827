// Fits the engine's evaluation to its own games. Two steps:
//
//   zentavo_train games GAMES SAMPLES [--level N] [--seed S] [--threads T]
//       plays GAMES games and keeps their positions in the file SAMPLES;
//   zentavo_train fit WEIGHTS SAMPLES... [--per-set N] [--epochs E] [--fewest-seen K] [--threads T]
//       scores them, the last moves exactly and the others by a short search
//       on the weights already fitted for later in the game, and writes the
//       weights for engine/weights.bin.

#include "engine/training/training.h"

#include "engine/patterns.h"
#include "engine/weights.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using namespace zentavo::engine;
using namespace zentavo::engine::training;

namespace zentavo::engine::training {

bool writeSamples(const std::string &path, const std::vector<Sample> &samples)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(Sample)));
    return static_cast<bool>(file);
}

bool readSamples(const std::string &path, std::vector<Sample> &samples)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    const auto bytes = static_cast<std::size_t>(file.tellg());
    samples.resize(bytes / sizeof(Sample));
    file.seekg(0);
    file.read(reinterpret_cast<char *>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(Sample)));
    return static_cast<bool>(file);
}

} // namespace zentavo::engine::training

namespace {

const char *option(int argc, char **argv, const char *name, const char *fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    return fallback;
}

int usage()
{
    std::fprintf(stderr, "usage: zentavo_train games GAMES SAMPLES [--level N] [--seed S] "
                         "[--threads T]\n       zentavo_train fit SAMPLES WEIGHTS [--threads T]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return usage();
    const std::string what = argv[1];
    const int threads = std::atoi(option(argc, argv, "--threads", "2"));
    const auto begun = std::chrono::steady_clock::now();
    if (what == "games") {
        const int games = std::atoi(argv[2]);
        const int level = std::atoi(option(argc, argv, "--level", "2"));
        const auto seed = std::strtoull(option(argc, argv, "--seed", "1"), nullptr, 10);
        const auto samples = playGames(games, level, seed, threads);
        if (!writeSamples(argv[3], samples))
            return 1;
        std::printf(
            "%zu positions from %d games in %.0f s\n", samples.size(), games,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        return 0;
    }
    if (what == "fit") {
        // Everything but the options and their values: the weights' file, then
        // the positions'.
        std::vector<std::string> files;
        for (int i = 2; i < argc; ++i) {
            if (argv[i][0] == '-')
                ++i;
            else
                files.emplace_back(argv[i]);
        }
        if (files.size() < 2)
            return usage();
        std::vector<Sample> samples;
        for (std::size_t i = 1; i < files.size(); ++i) {
            std::vector<Sample> more;
            if (!readSamples(files[i], more)) {
                std::fprintf(stderr, "cannot read %s\n", files[i].c_str());
                return 1;
            }
            samples.insert(samples.end(), more.begin(), more.end());
        }
        FitSettings settings;
        settings.threads = threads;
        settings.perSet = std::strtoull(option(argc, argv, "--per-set", "150000"), nullptr, 10);
        settings.epochs = std::atoi(option(argc, argv, "--epochs", "150"));
        settings.fewestSeen = std::atoi(option(argc, argv, "--fewest-seen", "40"));
        const auto weights = fitWeights(std::move(samples), settings);
        const auto bytes = encodeWeights(weights, WeightSets, patterns::WeightsPerSet);
        std::ofstream out(files[0], std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        std::printf(
            "%zu bytes in %.0f s\n", bytes.size(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        return out ? 0 : 1;
    }
    return usage();
}
