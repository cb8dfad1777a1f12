#include "shell/ui/main_window.h"
#include "test_support.h"

#include <gtest/gtest.h>

TEST(MainWindow, StartsFromTheStagedProgramFolderWithItsCaption)
{
    Form1 window(testsupport::programDir());
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvanta V1.40 report+"));
}
