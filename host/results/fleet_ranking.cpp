/*
 * Groups every run of the given files by device name, and since a std::map keys the groups they
 * come out sorted by name. For each group it takes the median, minimum and maximum of the valid
 * scores. It then orders the groups fastest first, with groups that have no valid score after
 * them, still by name.
 */
#include "host/results/fleet_ranking.hpp"

#include "host/stats/median.hpp"

#include <algorithm>
#include <map>

namespace raymeter {

std::vector<FleetRanking::Group> FleetRanking::rank(const std::vector<ResultRecord>& files) {
    std::map<std::string, std::vector<const ResultRecord::Run*>> byDevice;
    for (const ResultRecord& file : files) {
        for (const ResultRecord::Run& run : file.runs) {
            byDevice[run.deviceName].push_back(&run);
        }
    }
    std::vector<Group> groups;
    for (const auto& [name, runs] : byDevice) {
        Group group;
        group.deviceName = name;
        group.runs = runs.size();
        std::vector<double> scores;
        for (const ResultRecord::Run* run : runs) {
            // A run counts as scored only when it has both a score and scoreValid; every other run
            // adds to unscored.
            if (run->score && run->scoreValid) {
                scores.push_back(*run->score);
            } else {
                ++group.unscored;
            }
        }
        if (!scores.empty()) {
            group.median = median(scores);
            group.min = *std::min_element(scores.begin(), scores.end());
            group.max = *std::max_element(scores.begin(), scores.end());
            // The spread is relative to the median: scores 90, 100 and 110 give (110 - 90) / 100 *
            // 100 = 20%. A median of 0 gives a spread of 0 rather than a division by zero.
            group.spreadPercent =
                *group.median > 0.0 ? (group.max - group.min) / *group.median * 100.0 : 0.0;
        }
        groups.push_back(std::move(group));
    }
    // Fastest first; devices without a score last, by name.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        // A group with a median sorts before one without, whichever side it is on.
        if (a.median.has_value() != b.median.has_value()) {
            return a.median.has_value();
        }
        // With both medians present the larger comes first. With neither present this is false
        // both ways, so stable_sort keeps the map's name order.
        return a.median && *a.median > *b.median;
    });
    return groups;
}

} // namespace raymeter
