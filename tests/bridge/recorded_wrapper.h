// A wrapper for one of the recording fixtures, with the fixture's call log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture_recorder.h"
#include "wrapper_fixture.h"

namespace kbridgetest {

constexpr int kI = kFixtureInstantiate, kA = kFixtureActivate, kR = kFixtureRun,
              kD = kFixtureDeactivate, kC = kFixtureCleanup;

// Members are destroyed in reverse: the wrapper first, the log last.
struct RecordedWrapper {
    RecordedWrapper(const std::string& fixture, long index = 0)
        : recorder(std::make_unique<FixtureRecorder>(fixture)) {
        EXPECT_TRUE(recorder->attached()) << fixture;
        so = dir.install("wrapper", wrapperConfig(fixture, index));
        fx = loadWrapper(so, host);
        EXPECT_TRUE(fx) << fx.error;
        // From here on only the bridge holds the fixture, so unloading shows.
        recorder->release();
    }
    const FixtureRecorder& log() const { return *recorder; }
    std::vector<int> lifecycle() const { return recorder->lifecycle(); }

    std::unique_ptr<FixtureRecorder> recorder;
    WrapperDir dir;
    std::string so;
    kvsthost::Host host;
    Wrapper fx;
};

}  // namespace kbridgetest
