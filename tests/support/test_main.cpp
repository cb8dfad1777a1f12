/*
 * Runs the linked tests under UTC and the C locale, with the Qt application object made only after
 * Google Test has taken its flags.
 */
#include <gtest/gtest.h>

#include <QtGlobal>
#ifdef ORVANTA_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

int main(int argc, char** argv)
{
    // Pinned so results never depend on the machine running them.
    qputenv("TZ", "UTC");
    qputenv("LC_ALL", "C");
    // A platform the caller has already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
#ifdef ORVANTA_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
