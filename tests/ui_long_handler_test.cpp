// A request to end the window during a long handler waits for its end: no
// window needed.
#include <gtest/gtest.h>

#include <vector>

#include "ui/logic/long_handler.h"

namespace {

class LongHandlerTest : public testing::Test {
  protected:
    std::vector<int> ended_;
    LongHandler handler_{[this](int result) { ended_.push_back(result); }};
};

TEST_F(LongHandlerTest, OutsideAHandlerTheWindowEndsAtOnce) {
    EXPECT_FALSE(handler_.Running());
    EXPECT_FALSE(handler_.HoldEnd(1));
    EXPECT_TRUE(ended_.empty());  // the caller ends the window itself
}

TEST_F(LongHandlerTest, ARequestDuringAHandlerIsHonouredAtItsEnd) {
    {
        const LongHandler::Scope running(handler_);
        EXPECT_TRUE(handler_.Running());
        EXPECT_TRUE(handler_.HoldEnd(0));
        EXPECT_TRUE(handler_.HoldEnd(1));  // the last request wins
        EXPECT_TRUE(ended_.empty());
    }
    EXPECT_EQ(ended_, std::vector<int>{1});
    EXPECT_FALSE(handler_.Running());
    // Honoured once: the next handler ends with no request of its own.
    { const LongHandler::Scope again(handler_); }
    EXPECT_EQ(ended_, std::vector<int>{1});
}

TEST_F(LongHandlerTest, NestedHandlersEndTheWindowAfterTheOutermost) {
    {
        const LongHandler::Scope outer(handler_);
        {
            const LongHandler::Scope inner(handler_);
            EXPECT_TRUE(handler_.HoldEnd(0));
        }
        EXPECT_TRUE(ended_.empty());
        EXPECT_TRUE(handler_.Running());
    }
    EXPECT_EQ(ended_, std::vector<int>{0});
}

TEST_F(LongHandlerTest, AHandlerThatEndsByAnExceptionStillHonoursTheRequest) {
    try {
        const LongHandler::Scope running(handler_);
        handler_.HoldEnd(0);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(ended_, std::vector<int>{0});
}

}  // namespace
