// Recording races into demos and playing them back into a race.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "race/replay.h"
#include "resources/resources.h"

namespace {

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The riders a recording keeps: those this machine simulates.
bool recorded_here(const RaceSlot& s) {
    return s.bike && (s.control == ControlMode::local || s.control == ControlMode::robot);
}

// Every 4th step a recorded rider's state goes into its ring; every 16th the rings'
// new states are written.
constexpr Step kStateEvery = 4;
constexpr Step kWriteEvery = 16;
// Reading runs this far ahead of the race.
constexpr Step kReadAhead = 64;
constexpr int kRecordsPerRead = 128;

void keep_full_states(DemoRecorder& rec, const Race& race) {
    if (race.step % kKeyframeSteps != 0) return;
    for (int i = 0; i < rec.riders; ++i) {
        const RaceSlot& s = race.slots[rec.slot_of_index[i]];
        // The player's bike only: robots and others are rebuilt from their snapshots.
        if (!s.bike || s.control != ControlMode::local) continue;
        DemoRecorder::FullState f{race.step, i, {}};
        bike_get_state(s.bike, f.state);
        rec.full_states.push_back(f);
    }
}

void write_states(DemoRecorder& rec, Race& race) {
    std::vector<DemoStateEntry> entries;
    HistoryEntry fresh[kHistoryEntries];
    for (int i = 0; i < rec.riders; ++i) {
        const int n = history_take_new(race.history[rec.slot_of_index[i]], fresh);
        for (int k = 0; k < n; ++k) entries.push_back(DemoStateEntry{i, fresh[k].step, fresh[k].snapshot});
    }
    if (!entries.empty()) demo_write_states(rec.writer, race.step, entries.data(), entries.size());
}

}  // namespace

// ---- Recording ---------------------------------------------------------------------------

bool demo_recording(const DemoRecorder& rec) { return rec.writer.file != nullptr; }

bool demo_record_start(DemoRecorder& rec, Resources& res, const Race& race, const char* name, int backups) {
    rec.riders = 0;
    rec.full_states.clear();
    std::fill(std::begin(rec.index_of_slot), std::end(rec.index_of_slot), -1);
    std::fill(std::begin(rec.slot_of_index), std::end(rec.slot_of_index), -1);
    DemoHeader h;
    h.duration = race.timing.race_duration;
    h.laps = race.def.laps;
    h.drop_step = race.start_step;
    h.track = race.track_name;
    for (int i = 0; i < kRiderSlots; ++i) {
        const RaceSlot& s = race.slots[i];
        if (!recorded_here(s)) continue;
        RiderInfo info;
        info.bike = bike_model(s.bike).name;
        info.number = s.number.substr(0, 3);
        info.name = s.name;
        h.riders.push_back(info);
        rec.index_of_slot[i] = rec.riders;
        rec.slot_of_index[rec.riders++] = i;
    }
    if (!name) {
        demo_rotate_backups(res, backups);
        name = kDemoDefaultName;
    }
    if (!demo_writer_open(rec.writer, res, name, h)) return false;
    // The riders as they stand, so a playback starts at this step.
    std::vector<DemoStateEntry> start;
    for (int i = 0; i < rec.riders; ++i)
        start.push_back(DemoStateEntry{i, race.step, snapshot_make(race.slots[rec.slot_of_index[i]].bike, race.span)});
    if (!start.empty()) demo_write_states(rec.writer, race.step, start.data(), start.size());
    // The erosion level the race digs with, and the promise that every crossing follows.
    char erode[32];
    std::snprintf(erode, sizeof erode, "erode %d", race.erosion.level);
    demo_write_record(rec.writer, kDemoCommand, race.step, erode, std::strlen(erode));
    demo_write_record(rec.writer, kDemoCrossing, race.step, nullptr, 0);
    const int ref = race.def.reference_slot;
    if (ref >= 0 && ref < kRiderSlots && rec.index_of_slot[ref] >= 0) {
        const uint8_t index = uint8_t(rec.index_of_slot[ref]);
        demo_write_record(rec.writer, kDemoRutReference, race.step, &index, 1);
    }
    return demo_recording(rec);
}

void demo_record_step(DemoRecorder& rec, Race& race, bool force) {
    if (!demo_recording(rec)) return;
    // What the last step did, stamped with the step it happened in.
    for (const GroundEdit& e : race.dug) {
        // The stroke with its rider, so a replay whose rider is taken over drops the
        // strokes that rider dug in the recording.
        const int index = e.slot >= 0 ? rec.index_of_slot[e.slot] : -1;
        std::vector<uint8_t> payload(1 + e.bytes.size());
        payload[0] = index >= 0 ? uint8_t(index) : 0xff;
        std::copy(e.bytes.begin(), e.bytes.end(), payload.begin() + 1);
        demo_write_record(rec.writer, kDemoStroke, e.step, payload.data(), payload.size());
    }
    race.dug.clear();
    for (const ReplayCrossing& c : race.crossed) {
        const int index = rec.index_of_slot[c.slot];
        if (index < 0) continue;
        uint8_t payload[5];
        payload[0] = uint8_t(index);
        put_u32(payload + 1, uint32_t(c.position));
        demo_write_record(rec.writer, kDemoCrossing, c.step, payload, sizeof payload);
    }
    race.crossed.clear();
    if (race.step % kStateEvery == 0 || force) {
        for (int i = 0; i < rec.riders; ++i) {
            const int slot = rec.slot_of_index[i];
            if (race.slots[slot].bike)
                history_add(race.history[slot], snapshot_make(race.slots[slot].bike, race.span), race.step);
        }
    }
    keep_full_states(rec, race);
    if (race.step % kWriteEvery == 0 || force) write_states(rec, race);
}

bool demo_record_stop(DemoRecorder& rec, Resources& res, Race* race) {
    if (!demo_recording(rec)) return !rec.writer.failed;
    if (race) demo_record_step(rec, *race, true);
    const bool failed = rec.writer.failed;
    const bool closed = demo_writer_close(rec.writer, res);
    return closed && !failed;
}

// ---- Playback -----------------------------------------------------------------------------

bool demo_play_open(DemoPlayer& p, Resources& res, const char* name, std::string* error) {
    demo_play_close(p);
    if (!demo_reader_open(p.reader, res, name, &p.header, error)) return false;
    p.open = true;
    std::fill(std::begin(p.slot_of_index), std::end(p.slot_of_index), -1);
    p.offset = 0;
    p.first_step = -1;
    p.ghost = false;
    p.ended = false;
    p.min_step = 0;
    p.last_step = 0;
    p.has_pending = false;
    return true;
}

void demo_play_close(DemoPlayer& p) {
    if (p.open) demo_reader_close(p.reader);
    p.open = false;
    p.ended = true;
}

namespace {

RiderEntry demo_entry(const Race& race, const RiderInfo& info, int slot) {
    RiderEntry e;
    e.kind = RiderKind::demo;
    e.control = ControlMode::played_back;
    if (!info.bike.empty()) e.bike = info.bike.c_str();
    e.name = info.name.c_str();
    e.number_text = info.number.c_str();
    long long number = 0;  // as atoi, but a number past an int (a hostile demo) is 0, not wrapped
    e.number = text_int(info.number.c_str(), INT32_MIN, INT32_MAX, &number) == TextInt::ok ? int(number) : 0;
    race_place_at_start(race, slot, e);
    return e;
}

// A state, crossing or stroke record's rider index, mapped to its slot (-1 none).
int slot_of(const DemoPlayer& p, int index) {
    if (index < 0 || index >= int(p.header.riders.size()) || index >= kDemoMaxRiders) return -1;
    return p.slot_of_index[index];
}

void take_record(DemoPlayer& p, Race& race, const DemoRecord& rec) {
    const Step at = rec.step + p.offset;
    p.last_step = std::max(p.last_step, at);
    switch (rec.type) {
    case kDemoStates: {
        // Playback starts at the first state a race can pose (steps are signed; a ring
        // holds none before 0). Until then records are read on without the look-ahead
        // limit, so a recording that begins late still begins.
        if (p.first_step < 0 && rec.step >= 0) {
            p.first_step = rec.step;
            if (p.ghost) {
                p.offset = race.step - rec.step;
            } else if (rec.step > race.step) {
                race.step = rec.step;  // a recording that starts late starts the clock there
            }
        }
        std::vector<DemoStateEntry> entries;
        demo_record_states(rec, int(p.header.riders.size()), entries);
        for (const DemoStateEntry& e : entries) {
            const int slot = slot_of(p, e.index);
            if (slot >= 0) history_add(race.history[slot], e.snapshot, e.step + p.offset);
        }
        break;
    }
    case kDemoMessage: {
        if (at < p.min_step || p.ghost) break;
        std::string text(reinterpret_cast<const char*>(rec.payload), std::min<size_t>(rec.size, 1023));
        race_message(race, text.c_str());
        break;
    }
    case kDemoCommand: {
        std::string text(reinterpret_cast<const char*>(rec.payload), std::min<size_t>(rec.size, 64));
        // "erode <level>"; a level past an int is a bad command, not a wrapped level.
        long long level = 0;
        if (!p.ghost && text.compare(0, 5, "erode") == 0 &&
            text_int(text.c_str() + 5, INT32_MIN, INT32_MAX, &level) == TextInt::ok)
            race.erosion.level = static_cast<int>(std::clamp<long long>(level, 0, 100 * 1024));
        break;
    }
    case kDemoTerrain:
    case kDemoStroke: {
        if (at < p.min_step || rec.size < 2) break;
        // Our strokes name their rider (0xff: any); a rider taken over digs live instead.
        const uint8_t* bytes = rec.payload;
        size_t n = rec.size;
        int slot = -1;
        if (rec.type == kDemoStroke) {
            slot = bytes[0] == 0xff ? -1 : slot_of(p, bytes[0]);
            if (bytes[0] != 0xff && slot < 0) break;
            ++bytes;
            --n;
        }
        if (bytes[0] != 1 || p.ghost) break;  // only rut strokes; a ghost digs none
        race.edits_due.push_back(GroundEdit{at, slot, std::vector<uint8_t>(bytes, bytes + n)});
        break;
    }
    case kDemoCrossing: {
        if (rec.size == 0) {
            race.replay_carries_crossings = true;
            break;
        }
        if (rec.size < 5 || at < p.min_step) break;
        const int slot = slot_of(p, rec.payload[0]);
        const uint32_t position = get_u32(rec.payload + 1);
        if (slot >= 0 && position < uint32_t(kMaxGatePositions))
            race.replay_crossings.push_back(ReplayCrossing{at, slot, int(position)});
        break;
    }
    case kDemoRutReference: {
        const int slot = rec.size == 1 ? slot_of(p, rec.payload[0]) : -1;
        const int now = race.def.reference_slot;
        const bool player_here = now >= 0 && now < kRiderSlots && race.slots[now].bike &&
                                 race.slots[now].control == ControlMode::local;
        if (slot >= 0 && !p.ghost && !player_here) race.def.reference_slot = slot;
        break;
    }
    default:
        break;
    }
}

}  // namespace

void demo_play_read(DemoPlayer& p, Race& race) {
    if (!p.open) return;
    for (int n = 0; n < kRecordsPerRead; ++n) {
        if (!p.has_pending) {
            if (p.ended) return;
            DemoRecord rec;
            const DemoRead got = demo_read_next(p.reader, &rec);
            if (got != DemoRead::record) {
                if (got == DemoRead::error) race_message(race, p.reader.error.c_str());
                p.ended = true;
                return;
            }
            p.pending.type = rec.type;
            p.pending.step = rec.step;
            p.pending.offset = rec.offset;
            p.pending_bytes.assign(rec.payload, rec.payload + rec.size);
            p.has_pending = true;
        }
        // Not more than a read-ahead beyond the race: the record waits.
        if (p.first_step >= 0 && p.pending.step + p.offset > race.step + kReadAhead) return;
        DemoRecord rec = p.pending;
        rec.payload = p.pending_bytes.data();
        rec.size = p.pending_bytes.size();
        p.has_pending = false;
        take_record(p, race, rec);
    }
}

int demo_play_line_up(DemoPlayer& p, Race& race, const int* kinds, const LineupPlayer& player) {
    int all_demo[kRiderSlots] = {};  // kind 0 everywhere
    if (!kinds) kinds = all_demo;
    race.def.drop_step = p.header.drop_step;
    race.def.duration = p.header.duration;
    race.def.laps = p.header.laps;
    int count = race_line_up(race, kinds, player);
    size_t next = 0;
    for (int slot = 0; slot < kRiderSlots && next < p.header.riders.size(); ++slot) {
        if (kinds[slot] != kKindDemo || race.slots[slot].bike) continue;
        const RiderEntry e = demo_entry(race, p.header.riders[next], slot);
        if (race_add_rider(race, slot, e)) {
            p.slot_of_index[next] = slot;
            ++count;
        }
        ++next;
    }
    race_reset(race);
    demo_play_read(p, race);
    return count;
}

int demo_play_add_ghosts(DemoPlayer& p, Race& race, int first_slot) {
    int count = 0;
    p.ghost = true;
    for (size_t i = 0; i < p.header.riders.size() && first_slot + int(i) < kRiderSlots; ++i) {
        const int slot = first_slot + int(i);
        const RiderEntry e = demo_entry(race, p.header.riders[i], slot);
        if (!race_add_rider(race, slot, e)) continue;
        race.timing.riders[slot].active = true;
        history_clear(race.history[slot]);
        p.slot_of_index[i] = slot;
        ++count;
    }
    demo_play_read(p, race);
    return count;
}
