// The database's mark and schema (export/schema.sql, compiled in).
#pragma once

#include <cstdint>

namespace exporter {

// PRAGMA application_id: "RkEx".
inline constexpr std::uint32_t kApplicationId = 0x526B4578;
// PRAGMA user_version: the schema's version.
inline constexpr std::int64_t kSchemaVersion = 1;

// The statements of export/schema.sql.
extern const char kSchemaSql[];

}  // namespace exporter
