// Host objects that record what the library hands them: its text by
// channel and its output records. Each test program that includes this
// has its own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "interfaces/plxrunner/vkr_plxrunner.h"

namespace {

// Everything the library prints, with its channel.
std::vector<std::pair<int, std::string>> printed;

void recordText(ChannelsRedirector *, int channel, const char *text)
{
    printed.emplace_back(channel, text);
}

std::string printedOn(int channel)
{
    std::string all;
    for (const auto &p : printed)
        if (p.first == channel) all += p.second;
    return all;
}

ChannelsRedirector redirector = {recordText, nullptr, nullptr};

std::vector<std::vector<double>> records;

void recordValues(ResultsDispatcher *, double *values, int count)
{
    records.emplace_back(values, values + count);
}

ResultsDispatcher dispatcher = {recordValues};

}  // namespace
