/*
 * Turns the collector's notifications into queued MQTT messages and wakes the client once they are
 * queued. Tank and unit updates go through the publisher's rules. Limit-alarm transitions and the
 * list of active alarms go onto the queue directly. The constructor builds topics, queue,
 * publisher and client from one settings snapshot in member order, so the publisher has queued
 * "online" before the client exists, and then seeds the publisher with the table as loaded.
 */
#include "MqttLink.h"

#include <string>

#include "AlarmJson.h"

namespace lw {
namespace {

MqttPublisherOptions publisherOptions(const MqttSettings& s) {
    return {MqttTopics{s.prefix.toStdString()}, discoveryNodeId(s.clientId.toStdString()), s.qos,
            s.retain, s.discovery};
}

MqttClientOptions clientOptions(const MqttSettings& s) {
    // The values are positional, so their order must match the members of MqttClientOptions; the
    // status topic is the same one the publisher announces "online" on.
    return {s.host.toStdString(),
            s.port,
            s.security == MqttSecurity::Tls,
            s.caFile.toStdString(),
            s.username.toStdString(),
            s.password.toStdString(),
            s.clientId.toStdString(),
            MqttTopics{s.prefix.toStdString()}.status(),
            s.qos};
}

} // namespace

MqttLink::MqttLink(const MqttSettings& settings, LogSink& log, const TankTable& lastData)
    : topics_{settings.prefix.toStdString()}, qos_(settings.qos), queue_(kMqttEventLimit),
      publisher_(publisherOptions(settings), offset_, queue_, log),
      client_(clientOptions(settings), queue_, log) {
    publisher_.seed(lastData);
}

void MqttLink::tanksUpdated(const UpdatedTanks& tanks, const TankTable& lastData) {
    // A tank the table cannot find by its string ID is skipped, and the client is woken even when
    // nothing was queued.
    for (const uint32_t id : tanks.tankIds)
        if (const auto row = lastData.findId(std::to_string(id)))
            publisher_.tankUpdated(lastData[*row], tanks.unitAddress, tanks.dispType, tanks.time);
    client_.wake();
}

void MqttLink::unitsUpdated(std::span<const UnitHealth> units, double time) {
    publisher_.unitsUpdated(units, time);
    client_.wake();
}

} // namespace lw

namespace lw {

void MqttLink::alarmTransitions(std::span<const AlarmJournalRow> rows) {
    bool any = false;
    for (const AlarmJournalRow& row : rows) {
        if (row.source != AlarmSource::Limit)
            continue;
        queue_.publishEvent(
            {topics_.limit(std::to_string(row.tankId)), alarmRowJson(row, offset_), qos_, false});
        any = true;
    }
    if (any)
        client_.wake();
}

void MqttLink::alarmsChanged(std::span<const std::string> alarmJson) {
    std::string list = "[";
    for (const std::string& item : alarmJson) {
        // A size above 1 means an item already follows the '['. Items are joined as given, so each
        // must already be JSON text; an empty span gives "[]".
        if (list.size() > 1)
            list += ',';
        list += item;
    }
    list += ']';
    queue_.publishState({topics_.alarms(), std::move(list), qos_, true});
    client_.wake();
}

} // namespace lw
