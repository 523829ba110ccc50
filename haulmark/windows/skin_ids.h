// Resource identifiers of the skin pictures (resource type "PNG"). The
// pictures are made by scripts/make_skin.sh into haulmark/windows/skin/ and
// listed in skin.rc; a missing picture leaves its layer or button undrawn.
#pragma once

// Launcher view.
#define IDP_LAUNCHER_BACKGROUND 300  // 1142 x 794
#define IDP_PLATFORM_LOGO_0 301      // 114 x 42, platform kind 0
#define IDP_PLATFORM_LOGO_1 302      // platform kind 1
#define IDP_PLATFORM_LOGO_2 303      // platform kind 2
#define IDP_PROGRESS_TRACK 320       // 653 x 14
#define IDP_PROGRESS_FILL 321        // 665 x 48
#define IDP_PROGRESS_HEAD 322        // 195 x 48
#define IDP_PROGRESS_MARKER 323      // 90 x 25, the animation marker
// Launcher picture buttons: normal, hover, pressed.
#define IDP_LAUNCH_MIN 360           // 45 x 52 (360, 361, 362)
#define IDP_LAUNCH_CLOSE 363         // 52 x 58 (363, 364, 365)

// Game view caption.
#define IDP_CAPTION_TEXTURE 310      // 130 x 39 (the 20 x 20 slice at (80, 4) is stretched)
#define IDP_CAPTION_LOGO 311         // 78 x 22
// Caption buttons: normal, hover, pressed at id, id + 1, id + 2.
#define IDP_CAPTION_INDEX 330        // 86 x 24
#define IDP_CAPTION_PAY 333          // 86 x 24
#define IDP_CAPTION_QASERVICE 336    // 86 x 24
#define IDP_CAPTION_YXLT 339         // 86 x 24
#define IDP_CAPTION_CLOSE 342        // 41 x 22
#define IDP_CAPTION_MAX 345          // 32 x 22
#define IDP_CAPTION_MIN 348          // 32 x 22
#define IDP_CAPTION_RESTORE 351      // 32 x 22

// Start-up window.
#define IDP_STARTUP_BACKGROUND 370   // 370 x 104
#define IDP_STARTUP_STRIP 371        // 1225 x 130, ten frames side by side

// Service chat window caption.
#define IDP_GSIM_CLOSE 255           // 41 x 22 (255, 256, 257)
#define IDP_GSIM_MIN 261             // 41 x 22 (261, 262, 263)
#define IDP_GSIM_ICON 267            // 20 x 20
