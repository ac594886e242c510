/* The driver library's property ids and the named values some of them take.
   Plain C: every front end includes it beside QuarnLLD.h. An id names the same quantity at
   every pipeline stage and in every front end; the numbers are part of the binary interface. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* Optics and geometry of the sensor (read-only, set when the scanner opens). */
    SI_PROP_OPTICAL_RESOLUTION = 2,
    SI_PROP_OPT_WIDTH_IN_PIXELS = 3,
    SI_PROP_OPT_LENGTH_IN_PIXELS = 24,

    /* Resolution, frame and image format. */
    SI_PROP_X_RESOLUTION = 4,
    SI_PROP_Y_RESOLUTION = 5,
    SI_PROP_BITS_PER_CHANNEL = 6,
    SI_PROP_BITS_PER_PIXEL = 7,
    SI_PROP_COLOR_MODE = 8,
    SI_PROP_Y_OFFSET = 12,
    SI_PROP_X_OFFSET = 13,
    SI_PROP_SCAN_WIDTH = 14,
    SI_PROP_SCAN_LENGTH = 15,
    SI_PROP_CHUNKY = 16,
    SI_PROP_COLOR_ORDER = 17,
    SI_PROP_MODEL_CONSTANT = 18,
    SI_PROP_WIDTH_IN_BYTES = 19,
    SI_PROP_LIMIT_TO_OPTICAL_LENGTH = 1041,
    SI_PROP_SENSOR_SIDES = 1050,

    /* Tone. */
    SI_PROP_BRIGHTNESS = 9,
    SI_PROP_CONTRAST = 10,
    SI_PROP_INVERT = 11,
    SI_PROP_GAMMA = 25,
    SI_PROP_HIGHLIGHT = 26,
    SI_PROP_SHADOW = 27,
    SI_PROP_GENESYS_LUT_GRAY = 28,
    SI_PROP_GENESYS_LUT_RED = 29,
    SI_PROP_GENESYS_LUT_GREEN = 30,
    SI_PROP_GENESYS_LUT_BLUE = 31,
    SI_PROP_THRESHOLD = 32,
    SI_PROP_GRAY_CHANNEL = 35,

    /* Paper handling and the pipeline stages. */
    SI_PROP_DUPLEX_ENABLED = 21, /* registered only for a two-sided sensor */
    SI_PROP_SPOOLER_ENABLE = 22,
    SI_PROP_REVERSE_FEED = 23,
    SI_PROP_END_OF_PAGE_DETECT = 33,
    SI_PROP_DESCREEN = 34,
    SI_PROP_EOP_ADJUST = 60,
    SI_PROP_SPOOL_TO_MEMORY = 240,
    SI_PROP_EOP_DETECTED_LENGTH = 9010,

    /* Prefeed device values: only for a scanner whose port reads them. */
    SI_PROP_PREFEED_ENABLE = 50,
    SI_PROP_PREFEED_DELAY_IN_MS = 51,
    SI_PROP_PREFEED_DISTANCE = 52,

    /* Identity and environment. */
    SI_PROP_DATA_DIRECTORY = 200,
    SI_PROP_DEVICE_NAME = 205,
    SI_PROP_USB_VERSION = 220,
    SI_PROP_STRING_225 = 225,
    SI_PROP_STRING_227 = 227,
    SI_PROP_EEPROM_WORD4 = 230,
    SI_PROP_VENDOR_ID = 231,
    SI_PROP_PRODUCT_ID = 232,

    /* Motor, lamp and calibration. */
    SI_PROP_FEED_RATE = 1004,
    SI_PROP_UNLIMITED_LENGTH = 1005,
    SI_PROP_SCAN_RATE = 1006,
    SI_PROP_MOTOR_ENABLE = 1007,
    SI_PROP_SHADING_ENABLE = 1008,
    SI_PROP_SCAN_RATE_BANDWIDTH_LIMIT = 1009,
    SI_PROP_EXPOSURE_RED = 1010,
    SI_PROP_EXPOSURE_GREEN = 1011,
    SI_PROP_EXPOSURE_BLUE = 1012,
    SI_PROP_AFE_OFFSET_RED = 1020,
    SI_PROP_AFE_OFFSET_GREEN = 1021,
    SI_PROP_AFE_OFFSET_BLUE = 1022,
    SI_PROP_AFE_OFFSET_GRAY = 1023,
    SI_PROP_AFE_GAIN_RED = 1030,
    SI_PROP_AFE_GAIN_GREEN = 1031,
    SI_PROP_AFE_GAIN_BLUE = 1032,
    SI_PROP_AFE_GAIN_GRAY = 1033,
    SI_PROP_AFE_REFERENCE_LEVEL = 1040,
    SI_PROP_MOTOR_START_SPEED = 9000,
    SI_PROP_MOTOR_TUNING = 9001,
    SI_PROP_POWER_OFF_ON_CLOSE = 9020
};

/* SI_PROP_COLOR_MODE */
enum { SI_COLOR_MODE_LINEART = 0, SI_COLOR_MODE_GRAY = 1, SI_COLOR_MODE_COLOR = 2 };

/* SI_PROP_COLOR_ORDER: channels 0, 1, 2 or 2, 1, 0 in an interleaved pixel. */
enum { SI_COLOR_ORDER_012 = 0, SI_COLOR_ORDER_210 = 1 };

/* SI_PROP_REVERSE_FEED */
enum { SI_FEED_FORWARD = 0, SI_FEED_BACKWARD = 1 };

/* SI_PROP_SPOOL_TO_MEMORY */
enum { SI_SPOOL_TO_FILE = 0, SI_SPOOL_TO_MEMORY = 1 };

/* SI_PROP_CHUNKY */
enum { SI_PIXELS_PLANAR = 0, SI_PIXELS_INTERLEAVED = 1 };

/* SI_PROP_GRAY_CHANNEL: the average of the three channels, or one of them. */
enum { SI_GRAY_FROM_AVERAGE = 0, SI_GRAY_FROM_CHANNEL_0 = 1, SI_GRAY_FROM_CHANNEL_1 = 2, SI_GRAY_FROM_CHANNEL_2 = 3 };

/* SI_PROP_USB_VERSION */
enum { SI_USB_FULL_SPEED = 1, SI_USB_HIGH_SPEED = 2 };

#ifdef __cplusplus
}
#endif
