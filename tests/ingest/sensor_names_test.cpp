/*
 * Checks three naming rules through tables and single expectations: the name of a log source, the
 * order and names of the real-time sensor list, and the host-and-interface name of a Snort sensor.
 * Each case states its inputs and the exact text expected back.
 */
#include "ingest/sensor_names.h"

#include <gtest/gtest.h>

// A setting that is not blank after trimming wins. Otherwise a URL gives its host, without user,
// password or IPv6 brackets, whatever the scheme's case. A plain path gives its file name.
TEST(SensorNames, TheLogSourceIsNamedByTheSettingElseByTheUrlsHostOrTheFilesName)
{
    const struct {
        const char* location;
        const char* setting;
        const char* name;
    } cases[] = {
        {"/var/log/snort/alert.ids", "", "alert.ids"},
        {"alert.ids", "", "alert.ids"},
        {"https://ids1.example.org:8443/snort/alert?day=1", "", "ids1.example.org"},
        {"HTTP://user:pw@10.0.0.7/alert", "", "10.0.0.7"}, // never the password
        {"http://[2001:db8::7]/alert", "", "2001:db8::7"},
        {"/var/log/snort/alert.ids", "  dmz  ", "dmz"},
        {"https://ids1.example.org/alert", "lan", "lan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logSensorName(QString::fromUtf8(c.location), QString::fromUtf8(c.setting)), QString::fromUtf8(c.name))
            << c.location;
}

TEST(SensorNames, TheSettingsSensorAddressLeadsTheLinksListAndKeepsANameTheListGivesIt)
{
    const QList<NamedSensor> listed {{"192.0.2.8", "lan"}, {" ", "blank"}, {"192.0.2.9", ""}, {"192.0.2.7", "dmz"}};
    EXPECT_EQ(realtimeSensors(" 192.0.2.7 ", listed),
        (QList<NamedSensor> {{"192.0.2.7", "dmz"}, {"192.0.2.8", "lan"}, {"192.0.2.9", "192.0.2.9"}}));
    EXPECT_EQ(realtimeSensors("ids.example", {}), (QList<NamedSensor> {{"ids.example", "ids.example"}}));
    // With no setting address, the list keeps its own order, so "lan" comes first.
    EXPECT_EQ(realtimeSensors("", listed).first(), (NamedSensor {"192.0.2.8", "lan"}));
    EXPECT_TRUE(realtimeSensors("", {}).isEmpty()); // every sender accepted
}

TEST(SensorNames, ASnortSensorIsNamedByHostAndInterface)
{
    EXPECT_EQ(snortSensorName("ids1", "eth0", 1), "ids1:eth0");
    // The host is trimmed, and an empty interface leaves only the host with no colon.
    EXPECT_EQ(snortSensorName(" ids1 ", "", 1), "ids1");
    EXPECT_EQ(snortSensorName("", "eth1", 2), ":eth1");
    // Only when both host and interface are blank does the name fall back to "sensor" and the
    // given number.
    EXPECT_EQ(snortSensorName("", " ", 3), "sensor 3");
}
