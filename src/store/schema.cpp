#include "store/schema.hpp"

#include <sqlite3.h>

#include <array>
#include <string>

namespace quarnel::store {
namespace {

// migrations[v] brings a file from version v to v + 1; version 0 is a fresh file. The body
// comes last in its row, so reading the small columns never loads a long body's overflow pages.
constexpr std::array<const char*, 1> migrations = {
    R"(CREATE TABLE answers (
         key TEXT PRIMARY KEY NOT NULL,
         fetched_at INTEGER NOT NULL,
         last_used INTEGER NOT NULL,
         bytes INTEGER NOT NULL,
         body TEXT NOT NULL
       ) STRICT;
       CREATE INDEX answers_by_use ON answers (last_used, bytes);)",
};
static_assert(migrations.size() == schema_version);

constexpr const char* current_columns = "key,fetched_at,last_used,bytes,body";

enum class FileKind { fresh, ours, foreign };

struct FileState {
  FileKind kind = FileKind::fresh;
  std::int64_t version = 0;
};

Expected<FileState> inspect(Connection& connection) {
  // The first read of the file: a file that is not SQLite fails here, before anything is written.
  auto objects = connection.query_integer("SELECT count(*) FROM sqlite_schema");
  if (!objects) {
    return fail(objects.error());
  }
  auto id = connection.query_integer("PRAGMA application_id");
  auto version = connection.query_integer("PRAGMA user_version");
  if (!id || !version) {
    return fail(!id ? id.error() : version.error());
  }
  if (*id == application_id) {
    return FileState{FileKind::ours, *version};
  }
  if (*id == 0 && *version == 0 && *objects == 0) {
    return FileState{FileKind::fresh, 0};
  }
  return FileState{FileKind::foreign, *version};
}

Status check_layout(Connection& connection) {
  auto columns = connection.prepare(
      "SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info('answers') "
      "ORDER BY cid)");
  if (!columns) {
    return fail(columns.error());
  }
  const int code = columns->step();
  if (code != SQLITE_ROW) {
    return fail(connection.describe(code));
  }
  auto index = connection.query_integer(
      "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = 'answers_by_use'");
  if (!index) {
    return fail(index.error());
  }
  if (columns->text(0) != current_columns || *index != 1) {
    return fail("its answers table does not have the layout of schema version " +
                std::to_string(schema_version));
  }
  return {};
}

Status refuse(const FileState& state) {
  if (state.kind == FileKind::foreign) {
    return fail("it is an SQLite file of another program");
  }
  if (state.version > schema_version || state.version < 0) {
    return fail("it was written by a newer quarnel (schema version " +
                std::to_string(state.version) + "; this one knows up to " +
                std::to_string(schema_version) + ")");
  }
  return {};
}

Status run(Connection& connection, const char* sql) {
  const int code = connection.exec(sql);
  if (code != SQLITE_OK) {
    return fail(connection.describe(code));
  }
  return {};
}

Status use_write_ahead_log(Connection& connection) {
  auto mode = connection.prepare("PRAGMA journal_mode = WAL");
  if (!mode) {
    return fail(mode.error());
  }
  const int code = mode->step();
  if (code != SQLITE_ROW) {
    return fail(connection.describe(code));
  }
  if (mode->text(0) != "wal" && !connection.read_only()) {
    return fail("it cannot be switched to write-ahead logging");
  }
  return {};
}

// Inside one write transaction, so that two processes opening a fresh file at once lay it out
// once: the second sees the first one's work when it gets the lock.
Status migrate_locked(Connection& connection) {
  auto state = inspect(connection);
  if (!state) {
    return fail(state.error());
  }
  if (auto refused = refuse(*state); !refused) {
    return refused;
  }
  for (auto version = state->version; version < schema_version; ++version) {
    if (auto step = run(connection, migrations[static_cast<std::size_t>(version)]); !step) {
      return step;
    }
  }
  const std::string stamp = "PRAGMA application_id = " + std::to_string(application_id) +
                            "; PRAGMA user_version = " + std::to_string(schema_version) + ";";
  return run(connection, stamp.c_str());
}

Status migrate(Connection& connection, const FileState& state) {
  if (connection.read_only()) {
    return fail("it is read-only and needs to be " +
                std::string(state.kind == FileKind::fresh ? "laid out" : "migrated"));
  }
  if (state.kind == FileKind::fresh) {
    // Incremental vacuum is chosen before the first table exists, so that evicting answers
    // can give pages back to the file system later.
    if (auto done = run(connection, "PRAGMA auto_vacuum = INCREMENTAL"); !done) {
      return done;
    }
  }
  if (auto wal = use_write_ahead_log(connection); !wal) {
    return wal;
  }
  if (auto begun = run(connection, "BEGIN IMMEDIATE"); !begun) {
    return begun;
  }
  auto migrated = migrate_locked(connection);
  if (!migrated) {
    connection.exec("ROLLBACK");
    return migrated;
  }
  return run(connection, "COMMIT");
}

}  // namespace

Status prepare_schema(Connection& connection) {
  auto state = inspect(connection);
  if (!state) {
    return fail(state.error());
  }
  if (auto refused = refuse(*state); !refused) {
    return refused;
  }
  if (state->kind == FileKind::fresh || state->version < schema_version) {
    if (auto migrated = migrate(connection, *state); !migrated) {
      return migrated;
    }
  } else if (auto wal = use_write_ahead_log(connection); !wal) {
    return wal;
  }
  return check_layout(connection);
}

}  // namespace quarnel::store
