/*
 * Converts the player's progress to and from JSON and keeps the working copy in the session.
 * create_session has to run first, as it places the Session that session, store_save and
 * reload_save look up. From then on the game changes that copy in memory, store_save writes it out
 * and reload_save overwrites it from storage. A missing field costs only itself, but one invalid
 * value turns the whole record into defaults.
 */
#include "game/save/save.h"

#include <array>
#include <limits>
#include <utility>

namespace zumbel::save {

namespace {

using nlohmann::json;

// Only JSON integers pass; 5.0 is a float and is refused.
std::optional<std::int32_t> read_i32(const json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  // Unsigned values are compared as unsigned, because the largest ones would turn negative as
  // int64: 2^64 - 1 would become -1 and pass the range test below.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(u);
  }
  auto i = value.get<std::int64_t>();
  if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(i);
}

std::optional<std::uint32_t> read_u32(const json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  // A non-negative integer can also be held as signed, so the value decides here, not the type.
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return std::nullopt;
  auto u = value.get<std::uint64_t>();
  if (u > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(u);
}

// One bad id refuses the whole list; order and duplicates are kept, and an empty array gives an
// empty list.
std::optional<std::vector<std::uint32_t>> read_collection(const json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::uint32_t> out;
  out.reserve(value.size());
  for (const json& item : value) {
    auto id = read_u32(item);
    if (!id) return std::nullopt;
    out.push_back(*id);
  }
  return out;
}

// The six counters in the order of the record (and of its array form).
constexpr std::array<std::pair<std::string_view, std::int32_t Save::*>, 6> kCounters{{
    {"speed_down", &Save::speed_down},
    {"gcp", &Save::gcp},
    {"pointer", &Save::pointer},
    {"mega_pointer", &Save::mega_pointer},
    {"mega_speed", &Save::mega_speed},
    {"points", &Save::points},
}};

}  // namespace

// Fills a local record, so a failure halfway never hands out a partly read one.
std::optional<Save> parse_save(const json& value) {
  Save save;
  if (value.is_object()) {
    // Members with other names are ignored; missing ones keep their defaults.
    for (const auto& [name, field] : kCounters) {
      auto it = value.find(name);
      if (it == value.end()) continue;
      auto n = read_i32(*it);
      if (!n) return std::nullopt;
      save.*field = *n;
    }
    if (auto it = value.find("collection"); it != value.end()) {
      auto ids = read_collection(*it);
      if (!ids) return std::nullopt;
      save.collection = std::move(*ids);
    }
    return save;
  }
  if (value.is_array()) {
    // Elements follow the field order; a short array leaves the rest at defaults.
    if (value.size() > kCounters.size() + 1) return std::nullopt;
    // Both limits matter: the first allows short arrays, the second leaves a seventh element to
    // the collection. [2, 1] gives speed_down 2 and gcp 1, while points stays 5.
    for (std::size_t i = 0; i < value.size() && i < kCounters.size(); ++i) {
      auto n = read_i32(value[i]);
      if (!n) return std::nullopt;
      save.*(kCounters[i].second) = *n;
    }
    if (value.size() == kCounters.size() + 1) {
      auto ids = read_collection(value[kCounters.size()]);
      if (!ids) return std::nullopt;
      save.collection = std::move(*ids);
    }
    return save;
  }
  return std::nullopt;
}

Save read_save(const json* value) {
  if (value == nullptr) return Save{};
  return parse_save(*value).value_or(Save{});
}

Save read_save(const orvex::storage::Storage& storage) { return read_save(storage.get(SAVE_KEY)); }

json to_json(const Save& save) {
  json out = json::object();
  for (const auto& [name, field] : kCounters) out[std::string(name)] = save.*field;
  out["collection"] = save.collection;
  return out;
}

// The record is set before saving, since the file is written from what storage then holds.
void write_save(orvex::storage::Storage& storage, const Save& save) {
  storage.set(SAVE_KEY, to_json(save));
  storage.save();
}

Session make_session(const orvex::storage::Storage& storage) {
  Session session;
  session.saved = read_save(storage);
  return session;
}

// Returns the stored session itself, so changes made through the reference are seen by later
// session calls.
Session& create_session(orvex::screens::Context& ctx) { return ctx.states.insert(make_session(ctx.storage)); }

Session& session(orvex::screens::Context& ctx) { return ctx.states.get<Session>(); }

void store_save(orvex::screens::Context& ctx) { write_save(ctx.storage, session(ctx).saved); }

void reload_save(orvex::screens::Context& ctx) { session(ctx).saved = read_save(ctx.storage); }

}  // namespace zumbel::save
