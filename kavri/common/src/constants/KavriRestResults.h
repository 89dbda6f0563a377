#pragma once
// REST result codes: what one controller REST call ended with. The adapter's
// page operations pass them on (0 done, 20 no content, 72 page unknown, any
// other value a failure).

enum RestResult : int {
    REST_OK = 0,
    REST_FAILED = 1,
    REST_PRECONDITION_FAILED = 17,
    REST_SERVER_ERROR = 18,
    REST_NO_CONTENT = 20,
    REST_BAD_REQUEST = 21,
    REST_UNAUTHORIZED = 22,
    REST_NOT_JSON = 23,
    REST_OTHER_STATUS = 32,
    REST_NOT_FOUND = 72,
    REST_UNSUPPORTED_MEDIA = 99,
    REST_DRIVER_MISSING = 124,
    REST_ACCESS_DENIED = 125,
    REST_CHANNEL_IO = 128,
    REST_NOT_CONNECTED = 131,
};
