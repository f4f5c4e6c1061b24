// SPDX-License-Identifier: Apache-2.0
#pragma once

// A console reporter that also keeps one rate counter of every benchmark ("bytes_per_second",
// "items_per_second"), so a program can print a comparison after the runs.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

class RateReporter : public benchmark::ConsoleReporter {
  public:
    explicit RateReporter(std::string counter) : m_counter(std::move(counter)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find(m_counter);
            if (it != run.counters.end()) {
                m_rates[run.benchmark_name()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Rate of each benchmark by its name.
    const std::map<std::string, double>& rates() const { return m_rates; }

  private:
    std::string m_counter;
    std::map<std::string, double> m_rates;
};
