// The game's saved progress read from an arbitrary save document. Whatever is
// read, its stored form must read back as the same record.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "game/save/save.h"

namespace save = zumbel::save;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvex::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto storage = orvex::fuzz::storage_from_bytes(orvex::fuzz::as_text(data, size));

  const save::Save record = save::read_save(storage);
  const auto stored = save::to_json(record);
  ORVEX_FUZZ_CHECK(save::parse_save(stored) == record);

  if (const auto* value = storage.get(save::SAVE_KEY)) {
    // A value that is read at all is the record read_save returns.
    if (const auto parsed = save::parse_save(*value)) ORVEX_FUZZ_CHECK(*parsed == record);
  }
  const save::Session session = save::make_session(storage);
  ORVEX_FUZZ_CHECK(session.saved == record);
  return 0;
}
