#pragma once
// The crash-report client: the sentry-native calls this application uses,
// implemented by us.
//
// Every captured event is written at once, synchronously, as one JSON file
// "<event id>.json" under "<database path>/events/" (folder 0700, file 0600),
// so an event captured just before the process ends is not lost. When a DSN
// ("https://<public key>@<host>[:<port>]/<project>") is configured, a
// background thread posts each file to the service's envelope endpoint over
// HTTPS with Qt's default TLS verification, and deletes it once the service
// accepted it; a failed send leaves it for the next start, whose
// initialisation sends what is pending. Sending starts once a
// QCoreApplication exists and stops before it is destroyed; only plain
// https DSNs are used. The DSN key goes only into the request's
// authentication header, never into an event or its file, and the client adds
// nothing to an event beyond its id, time, platform, release, the user set
// with sentry_set_user and the client's name: callers must keep credentials
// out of the user and the message.
//
// Ownership follows sentry-native: sentry_init takes the options,
// sentry_value_set_by_key, sentry_set_user and sentry_capture_event take the
// value passed to them. Capturing and the user calls are thread-safe.
#include <cwchar>

typedef struct sentry_options_s sentry_options_t;

typedef struct sentry_value_s {
    void *_node;
} sentry_value_t;

typedef struct sentry_uuid_s {
    char bytes[16];
} sentry_uuid_t;

typedef enum sentry_level_e {
    SENTRY_LEVEL_DEBUG = -1,
    SENTRY_LEVEL_INFO = 0,
    SENTRY_LEVEL_WARNING = 1,
    SENTRY_LEVEL_ERROR = 2,
    SENTRY_LEVEL_FATAL = 3,
} sentry_level_t;

sentry_options_t *sentry_options_new(void);
void sentry_options_free(sentry_options_t *options);
void sentry_options_set_dsn(sentry_options_t *options, const char *dsn);
void sentry_options_set_release(sentry_options_t *options, const char *release);
void sentry_options_set_debug(sentry_options_t *options, int debug);
void sentry_options_set_database_path(sentry_options_t *options, const char *path);
void sentry_options_set_database_pathw(sentry_options_t *options, const wchar_t *path);

// 0 on success. A second call re-initialises.
int sentry_init(sentry_options_t *options);
// Waits a bounded time for sends in flight; what is not sent stays on disk.
int sentry_close(void);

sentry_value_t sentry_value_new_null(void);
sentry_value_t sentry_value_new_object(void);
sentry_value_t sentry_value_new_string(const char *value);
int sentry_value_set_by_key(sentry_value_t object, const char *key, sentry_value_t value);
void sentry_value_incref(sentry_value_t value);
void sentry_value_decref(sentry_value_t value);
int sentry_value_is_null(sentry_value_t value);
// {"level": ..., "logger": ..., "message": {"formatted": ...}}; logger and
// text may be null.
sentry_value_t sentry_value_new_message_event(sentry_level_t level, const char *logger, const char *text);

void sentry_set_user(sentry_value_t user);
void sentry_remove_user(void);
// The event's id; nil when the client is not initialised or the event could
// not be written.
sentry_uuid_t sentry_capture_event(sentry_value_t event);

int sentry_uuid_is_nil(const sentry_uuid_t *uuid);
// 36 characters and a terminator.
void sentry_uuid_as_string(const sentry_uuid_t *uuid, char str[37]);
