#!/usr/bin/env bash
# Draws every skin picture of Haulmark.exe with ImageMagick and the fonts of
# Debian's fonts-wqy-microhei and fonts-dejavu-core packages, and writes
#   haulmark/windows/skin/*.png   the pictures (32-bit RGBA PNG)
#   haulmark/windows/skin.rc      one "PNG" resource line per picture
#   haulmark/windows/haulmark.ico the program's icon
# No outside art is used. The pictures are reproducible: every "random"
# element comes from a seeded generator and the PNG files carry no time
# stamps or other metadata, so two runs give the same bytes.
#   scripts/make_skin.sh [OUTPUT_WINDOWS_DIR]   (default: haulmark/windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/haulmark/windows}
skin="$out/skin"

if command -v magick >/dev/null 2>&1; then IM=(magick)
elif command -v convert >/dev/null 2>&1; then IM=(convert)
else echo "make_skin.sh: ImageMagick is missing (scripts/setup.sh installs it)" >&2; exit 1; fi
SANS=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
SERIF=/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf
SERIF_BOOK=/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
SERIF_COND=/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed-Bold.ttf
for f in "$SANS" "$SERIF" "$SERIF_BOOK" "$SERIF_COND"; do
  [ -f "$f" ] || { echo "make_skin.sh: missing font $f (scripts/setup.sh installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$skin"

# The palette: deep night blue and warm gold.
NIGHT0='#060b1e'   # darkest sky, outlines
NIGHT1='#0c1634'
NIGHT2='#15264f'
NIGHT3='#22407a'
NIGHT4='#3b64a8'   # highlights on blue
GOLD0='#6e4a16'    # deep gold, shadows of gold
GOLD1='#a8742a'
GOLD2='#d9a64e'
GOLD3='#f2d08a'
GOLD4='#fff1c8'    # pale gold, moon and glints
EMBER='#ff9f43'    # warm window light

# A small linear congruential generator, so the scene is the same on every
# machine (awk implementations differ in their rand()). Each picture that
# uses it sets its own seed, so changing one picture leaves the others alone.
seed=1
# rnd N sets R to the next number in 0..N-1 (a variable, not output, so the
# generator's state survives: a command substitution would run in a subshell).
rnd() {
  seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
  R=$(( (seed / 65536) % $1 ))
}

# Writes a finished picture: RGBA, no metadata, no time chunks.
emit() { # emit SOURCE NAME
  "${IM[@]}" "$1" -strip -define png:exclude-chunks=date,time,tIME \
    -define png:color-type=6 -define png:bit-depth=8 "$skin/$2.png"
}

# Text as an alpha mask filled with a vertical gradient (gold letters).
gradient_text() { # gradient_text OUT FONT SIZE TEXT TOP_COLOUR BOTTOM_COLOUR [KERNING]
  local o=$1 font=$2 size=$3 text=$4 c1=$5 c2=$6 kern=${7:-0}
  "${IM[@]}" -background none -font "$font" -pointsize "$size" -kerning "$kern" \
    -fill white label:"$text" -trim +repage "$tmp/gt_mask.png"
  local geo
  geo=$("${IM[@]}" "$tmp/gt_mask.png" -format '%wx%h' info:)
  "${IM[@]}" -size "$geo" gradient:"$c1"-"$c2" "$tmp/gt_mask.png" \
    -compose CopyOpacity -composite "$o"
}

# ---- pictures --------------------------------------------------------------
RESOURCES=()
res() { RESOURCES+=("$1|$2"); }
# The resource id of a button state: the base id, then id + 1, id + 2.
state_id() { if [ "$2" = 0 ]; then echo "$1"; else echo "$1 + $2"; fi; }

# Rounded rectangle filled with a vertical gradient (colours may carry alpha)
# and an optional one-pixel outline.
rrect() { # rrect OUT W H X0 Y0 X1 Y1 RADIUS TOP BOTTOM [STROKE]
  local o=$1 w=$2 h=$3 x0=$4 y0=$5 x1=$6 y1=$7 r=$8 c1=$9 c2=${10} st=${11:-none}
  "${IM[@]}" -size "${w}x${h}" gradient:"$c1"-"$c2" -alpha set \
    \( -size "${w}x${h}" xc:none -fill white -draw "roundrectangle $x0,$y0 $x1,$y1 $r,$r" \) \
    -compose DstIn -composite -compose Over \
    -fill none -stroke "$st" -strokewidth 1 \
    -draw "roundrectangle $x0.5,$y0.5 $((x1-1)).5,$((y1-1)).5 $r,$r" "$o"
}

# Polygon points of a star with N points around (CX, CY).
star_points() { # star_points CX CY OUTER INNER N
  awk -v cx="$1" -v cy="$2" -v R="$3" -v r="$4" -v n="$5" 'BEGIN {
    pi = atan2(0, -1); s = ""
    for (i = 0; i < 2 * n; i++) {
      a = -pi / 2 + i * pi / n; rad = (i % 2) ? r : R
      s = s sprintf("%.2f,%.2f ", cx + rad * cos(a), cy + rad * sin(a))
    }
    print s }'
}

# ---- program icon -------------------------------------------------------------

# The program's icon: the gold star of the caption logo on a gold-rimmed blue
# disc, at the sizes the shell asks for (plain bitmap entries, no time stamps).
make_icon() {
  # The master at 256 pixels; small sizes get a bolder star and no glow, so
  # the shape survives the reduction.
  local size inner glow entries=()
  for size in 48 32 16; do
    if [ "$size" -ge 32 ]; then inner=24; glow=0.9; else inner=38; glow=0; fi
    "${IM[@]}" -size 256x256 xc:none \
      \( -size 256x256 gradient:"$GOLD4"-"$GOLD0" -alpha set \
         \( -size 256x256 xc:none -fill white -draw "circle 127.5,127.5 127.5,4" \) -compose DstIn -composite \) \
      -compose Over -composite \
      \( -size 400x400 radial-gradient:"$NIGHT4"-"$NIGHT0" -alpha set -gravity center -crop 256x256+0+50 +repage \
         \( -size 256x256 xc:none -fill white -draw "circle 127.5,127.5 127.5,22" \) -compose DstIn -composite \) \
      -compose Over -gravity northwest -composite \
      \( -size 256x256 xc:none -fill "$EMBER" -draw "circle 127.5,127.5 127.5,70" -blur 0x18 \
         -channel A -evaluate multiply "$glow" +channel \) -composite \
      -fill "$GOLD3" -stroke "$GOLD0" -strokewidth 4 -draw "polygon $(star_points 127.5 127.5 96 "$inner" 4)" \
      -fill "$GOLD4" -stroke none -draw "circle 127.5,127.5 127.5,112" \
      -resize "${size}x${size}" "$tmp/icon_$size.png"
    entries+=("$tmp/icon_$size.png")
  done
  "${IM[@]}" "${entries[@]}" -strip "$out/haulmark.ico"
}

# ---- game view caption --------------------------------------------------------

make_caption() {
  # One column of the caption's vertical profile, widened: a bright top edge,
  # the blue body (rows 4 to 23 are what the window stretches over its
  # caption, with the gold rule at the bottom of that slice) and a dark foot.
  "${IM[@]}" -size 1x1 xc:'#5a7fc0' -size 1x3 gradient:'#2f5494'-'#244480' \
    -size 1x18 gradient:'#1f3a70'-'#0c1736' -size 1x1 xc:'#070d22' \
    -size 1x1 xc:"$GOLD2" -size 1x1 xc:"$GOLD0" -size 1x14 gradient:'#0a1230'-"$NIGHT0" \
    -append -scale '130x39!' "$tmp/caption.png"
  emit "$tmp/caption.png" caption_texture
  res IDP_CAPTION_TEXTURE caption_texture

  # The caption logo: a small gold star and the game's name.
  gradient_text "$tmp/logo_word.png" "$SERIF_COND" 13 "Velmora" "$GOLD4" "$GOLD1"
  "${IM[@]}" -size 78x22 xc:none \
    -fill "$GOLD3" -stroke "$GOLD0" -strokewidth 0.6 -draw "polygon $(star_points 8 11 8 2.6 4)" \
    -fill "$GOLD4" -stroke none -draw "circle 8,11 8,9.6" \
    \( "$tmp/logo_word.png" \( +clone -background "$NIGHT0" -shadow 80x1+1+1 \) +swap \
       -background none -layers merge +repage \) -gravity west -geometry +18+0 -composite \
    "$tmp/caption_logo.png"
  emit "$tmp/caption_logo.png" caption_logo
  res IDP_CAPTION_LOGO caption_logo
}

# A text button of the caption in its three states (normal, hover, pressed).
caption_text_button() { # caption_text_button ID NAME LABEL
  local id=$1 name=$2 label=$3 st
  for st in 0 1 2; do
    case $st in
      0) rrect "$tmp/cb.png" 86 24 1 2 85 23 5 'rgba(90,127,192,0.22)' 'rgba(12,23,54,0.10)' 'rgba(217,166,78,0.45)'
         fill=$GOLD3; dy=0 ;;
      1) rrect "$tmp/cb.png" 86 24 1 2 85 23 5 "$NIGHT4" "$NIGHT2" "$GOLD3"
         fill='#ffffff'; dy=0 ;;
      2) rrect "$tmp/cb.png" 86 24 1 2 85 23 5 "$NIGHT0" "$NIGHT2" "$GOLD1"
         fill=$GOLD2; dy=1 ;;
    esac
    "${IM[@]}" "$tmp/cb.png" -font "$SANS" -pointsize 13 -gravity center \
      -fill 'rgba(0,0,0,0.65)' -annotate "+1+$((dy + 2))" "$label" \
      -fill "$fill" -annotate "+0+$((dy + 1))" "$label" "$tmp/cb_$st.png"
    emit "$tmp/cb_$st.png" "${name}_$st"
    res "$(state_id "$id" "$st")" "${name}_$st"
  done
}

make_caption_buttons() {
  caption_text_button IDP_CAPTION_INDEX caption_index "官网首页"
  caption_text_button IDP_CAPTION_PAY caption_pay "充值中心"
  caption_text_button IDP_CAPTION_QASERVICE caption_qaservice "客服中心"
  caption_text_button IDP_CAPTION_YXLT caption_yxlt "游戏论坛"
}

# The glyph of a window button, drawn around (CX, CY).
glyph_draw() { # glyph_draw KIND CX CY -> ImageMagick -draw primitives
  local k=$1 x=$2 y=$3
  case $k in
    close) echo "line $((x-4)),$((y-4)) $((x+4)),$((y+4)) line $((x+4)),$((y-4)) $((x-4)),$((y+4))" ;;
    min) echo "line $((x-5)),$((y+3)) $((x+5)),$((y+3))" ;;
    max) echo "rectangle $((x-5)),$((y-4)) $((x+5)),$((y+4)) line $((x-5)),$((y-3)) $((x+5)),$((y-3))" ;;
    restore) echo "polyline $((x-2)),$((y-3)) $((x-2)),$((y-6)) $((x+6)),$((y-6)) $((x+6)),$((y+1)) $((x+3)),$((y+1)) rectangle $((x-6)),$((y-2)) $((x+3)),$((y+5))" ;;
  esac
}

# A window button (close, maximise, minimise, restore) in three states.
# BACKING is the fill of the normal state: clear on the main caption, whose
# texture is known, a dark veil where the glyph may meet any background.
window_button() { # window_button ID NAME KIND WIDTH [BACKING]
  local id=$1 name=$2 kind=$3 w=$4 backing=${5:-'rgba(0,0,0,0)'} st top bot line stroke dy
  local cx=$((w / 2)) cy=11
  for st in 0 1 2; do
    dy=0
    case $st in
      0) top=$backing; bot=$backing; line=none; stroke='#e8eefc' ;;
      1) if [ "$kind" = close ]; then top='#e86a52'; bot='#a3261b'; else top="$NIGHT4"; bot="$NIGHT2"; fi
         line="$GOLD3"; stroke='#ffffff' ;;
      2) if [ "$kind" = close ]; then top='#6e140d'; bot='#b3382a'; else top="$NIGHT0"; bot="$NIGHT2"; fi
         line="$GOLD1"; stroke="$GOLD3"; dy=1 ;;
    esac
    rrect "$tmp/wb.png" "$w" 22 1 1 "$((w - 1))" 21 4 "$top" "$bot" "$line"
    "${IM[@]}" "$tmp/wb.png" -fill none -strokewidth 1.6 \
      -stroke 'rgba(0,0,0,0.6)' -draw "translate 1,$((dy + 1)) $(glyph_draw "$kind" "$cx" "$cy")" \
      -stroke "$stroke" -draw "translate 0,$dy $(glyph_draw "$kind" "$cx" "$cy")" "$tmp/wb_$st.png"
    emit "$tmp/wb_$st.png" "${name}_$st"
    res "$(state_id "$id" "$st")" "${name}_$st"
  done
}

make_window_buttons() {
  window_button IDP_CAPTION_CLOSE caption_close close 41
  window_button IDP_CAPTION_MAX caption_max max 32
  window_button IDP_CAPTION_MIN caption_min min 32
  window_button IDP_CAPTION_RESTORE caption_restore restore 32
}

make_service_chat() {
  window_button IDP_GSIM_CLOSE service_close close 41 'rgba(6,11,30,0.45)'
  window_button IDP_GSIM_MIN service_min min 41 'rgba(6,11,30,0.45)'
  # The chat icon: a gold-rimmed blue disc with a speech bubble.
  "${IM[@]}" -size 20x20 radial-gradient:"$NIGHT4"-"$NIGHT1" -alpha set \
    \( -size 20x20 xc:none -fill white -draw "circle 10,10 10,0.6" \) -compose DstIn -composite -compose Over \
    -fill none -stroke "$GOLD2" -strokewidth 1.2 -draw "circle 10,10 10,1.2" \
    -fill '#ffffff' -stroke none -draw "roundrectangle 4.5,5 15.5,12.5 3,3" \
    -draw "polygon 7,12 7,15.5 10.5,12" \
    -fill "$NIGHT3" -draw "circle 7.5,8.8 7.5,7.8 circle 10,8.8 10,7.8 circle 12.5,8.8 12.5,7.8" \
    "$tmp/gs_icon.png"
  emit "$tmp/gs_icon.png" service_icon
  res IDP_GSIM_ICON service_icon
}

# ---- launcher view: progress bars, buttons, platform logos ----------------------

make_launcher_parts() {
  # The track of the animation bar: an inset groove.
  rrect "$tmp/track.png" 653 14 0 0 653 14 7 '#02050f' "$NIGHT2" 'rgba(217,166,78,0.55)'
  "${IM[@]}" "$tmp/track.png" -fill none -stroke 'rgba(255,241,200,0.18)' -strokewidth 1 \
    -draw "line 8,12.5 644,12.5" "$tmp/track2.png"
  emit "$tmp/track2.png" progress_track
  res IDP_PROGRESS_TRACK progress_track

  # The fill of the download bar: a gold bar (rows 17 to 30, the height of
  # the track) in a warm glow; the window stretches it to the fraction done.
  "${IM[@]}" -size 665x7 gradient:"$GOLD4"-"$GOLD3" -size 665x7 gradient:"$GOLD2"-"$GOLD0" -append -alpha set \
    \( -size 665x14 xc:none -fill white -draw "roundrectangle 1,0 663,13 7,7" \) \
    -compose DstIn -composite -compose Over \
    -fill none -stroke 'rgba(255,255,255,0.55)' -strokewidth 1 -draw "line 7,1.5 657,1.5" \
    "$tmp/fill_bar.png"
  "${IM[@]}" -size 665x48 xc:none \
    \( -size 665x48 xc:none -fill "$EMBER" -draw "roundrectangle 4,15 660,32 9,9" -blur 0x5 \
       -channel A -evaluate multiply 0.75 +channel \) -composite \
    "$tmp/fill_bar.png" -geometry +0+17 -composite "$tmp/fill.png"
  emit "$tmp/fill.png" progress_fill
  res IDP_PROGRESS_FILL progress_fill

  # The head of the download bar: a bright spark at x = 151 on the bar's
  # axis with a tapering trail to the left.
  "${IM[@]}" -size 195x48 xc:none \
    \( -size 10x160 gradient:'rgba(255,241,200,0)'-'rgba(255,241,200,0.9)' -rotate -90 \
       -bordercolor none -border 0x4 -blur 0x2 \) -geometry +0+15 -composite \
    \( -size 195x48 xc:none -fill "$EMBER" -draw "ellipse 151,24 30,12 0,360" -blur 0x8 \) -composite \
    \( -size 195x48 xc:none -fill "$GOLD4" -draw "ellipse 151,24 12,8 0,360" -blur 0x3 \) -composite \
    \( -size 195x48 xc:none -fill white -draw "ellipse 151,24 40,1.2 0,360 ellipse 151,24 1.2,14 0,360 circle 151,24 151,20" -blur 0x0.8 \) -composite \
    "$tmp/head.png"
  "${IM[@]}" "$tmp/head.png" \( -size 195x48 xc:white -alpha set \
      \( -size 195x48 xc:none -fill white -draw "polygon 0,24 151,14 195,14 195,34 151,34" -blur 0x4 \) \
      -compose DstIn -composite \) -compose DstIn -composite "$tmp/head2.png"
  emit "$tmp/head2.png" progress_head
  res IDP_PROGRESS_HEAD progress_head

  # The animation marker: a glint that slides along the track.
  "${IM[@]}" -size 90x25 xc:none \
    \( -size 90x25 xc:none -fill "$GOLD3" -draw "ellipse 45,12.5 34,8 0,360" -blur 0x5 \) -composite \
    \( -size 90x25 xc:none -fill "$GOLD4" -draw "ellipse 45,12.5 14,5 0,360" -blur 0x2 \) -composite \
    \( -size 90x25 xc:none -fill white -draw "ellipse 45,12.5 42,1 0,360 ellipse 45,12.5 1,10 0,360 circle 45,12.5 45,9.5" -blur 0x0.7 \) -composite \
    "$tmp/marker.png"
  emit "$tmp/marker.png" progress_marker
  res IDP_PROGRESS_MARKER progress_marker
}

# A round launcher button: a gold-rimmed orb of diameter D at the top of a
# W x H picture, its shadow below, a glyph in the middle; three states.
orb_button() { # orb_button ID NAME KIND W H D
  local id=$1 name=$2 kind=$3 w=$4 h=$5 d=$6 st inner1 inner2 glyph dy
  local c=$(awk -v d="$d" 'BEGIN { printf "%.1f", (d - 1) / 2 }')
  local cx=$(( (w - 1) / 2 )) cy=$(( (d - 1) / 2 ))
  for st in 0 1 2; do
    dy=0
    case $st in
      0) inner1=$NIGHT3; inner2=$NIGHT0; glyph=$GOLD3 ;;
      1) if [ "$kind" = close ]; then inner1='#e25a45'; inner2='#4a0c08'; else inner1=$NIGHT4; inner2=$NIGHT1; fi
         glyph='#ffffff' ;;
      2) inner1=$NIGHT1; inner2=$NIGHT0; glyph=$GOLD2; dy=1 ;;
    esac
    "${IM[@]}" -size "${w}x${h}" xc:none \
      \( -size "${w}x${h}" xc:none -fill black -draw "ellipse $cx,$((d - 2)) $((d / 2 - 2)),5 0,360" -blur 0x3 \
         -channel A -evaluate multiply 0.7 +channel \) -composite \
      \( -size "${d}x${d}" gradient:"$GOLD4"-"$GOLD0" -alpha set \
         \( -size "${d}x${d}" xc:none -fill white -draw "circle $c,$c $c,0" \) -compose DstIn -composite \) \
      -compose Over -geometry "+$(( (w - d) / 2 ))+0" -composite \
      \( -size "$((d * 2))x$((d * 2))" radial-gradient:"$inner1"-"$inner2" -alpha set -gravity center -crop "${d}x${d}+0+$((d / 4))" +repage \
         \( -size "${d}x${d}" xc:none -fill white -draw "circle $c,$c $c,4" \) -compose DstIn -composite \) \
      -compose Over -gravity northwest -geometry "+$(( (w - d) / 2 ))+0" -composite \
      "$tmp/orb.png"
    if [ "$st" != 2 ]; then
      # A glossy highlight over the upper half of the orb.
      "${IM[@]}" "$tmp/orb.png" \( -size "${w}x${h}" xc:none -fill 'rgba(255,255,255,0.28)' \
        -draw "ellipse $cx,$((cy - d / 5)) $((d / 3)),$((d / 5)) 0,360" -blur 0x1.5 \) -composite "$tmp/orb.png"
    fi
    case $kind in
      min) prim="line $((cx - 8)),$((cy + dy)) $((cx + 8)),$((cy + dy))" ;;
      close) prim="line $((cx - 7)),$((cy - 7 + dy)) $((cx + 7)),$((cy + 7 + dy)) line $((cx + 7)),$((cy - 7 + dy)) $((cx - 7)),$((cy + 7 + dy))" ;;
    esac
    "${IM[@]}" "$tmp/orb.png" -fill none -stroke 'rgba(0,0,0,0.7)' -strokewidth 3 -draw "translate 0,1 $prim" \
      -stroke "$glyph" -strokewidth 2.6 -draw "$prim" "$tmp/orb_$st.png"
    emit "$tmp/orb_$st.png" "${name}_$st"
    res "$(state_id "$id" "$st")" "${name}_$st"
  done
}

make_launcher_buttons() {
  orb_button IDP_LAUNCH_MIN launch_min min 45 52 44
  orb_button IDP_LAUNCH_CLOSE launch_close close 52 58 51
}

# A platform badge: a gold-framed plate with an emblem and two lines of text.
platform_logo() { # platform_logo ID NAME EMBLEM TITLE SUBTITLE ACCENT
  local id=$1 name=$2 emblem=$3 title=$4 sub=$5 accent=$6 prim
  case $emblem in
    star) prim="fill $GOLD3 stroke $GOLD0 stroke-width 0.8 polygon $(star_points 21 21 14 4.5 4) fill $GOLD4 stroke none circle 21,21 21,18" ;;
    ring) prim="fill none stroke $accent stroke-width 3 circle 21,21 21,9 stroke $GOLD3 stroke-width 1.4 ellipse 21,21 15,5 0,360 fill $GOLD4 stroke none circle 31,15 31,13" ;;
    cloud) prim="fill $accent stroke none circle 15,24 15,17 circle 24,20 24,11 circle 30,25 30,19 rectangle 10,24 34,30 fill $GOLD4 polygon $(star_points 24 21 4 1.5 4)" ;;
  esac
  rrect "$tmp/pl.png" 114 42 0 0 114 42 8 "$NIGHT3" "$NIGHT0" "$GOLD2"
  "${IM[@]}" "$tmp/pl.png" -fill none -stroke 'rgba(255,241,200,0.25)' -strokewidth 1 \
    -draw "roundrectangle 2.5,2.5 110.5,38.5 6,6" -draw "$prim" \
    -font "$SANS" -pointsize 15 -stroke none -fill 'rgba(0,0,0,0.6)' -annotate +42+21 "$title" \
    -fill "$GOLD4" -annotate +41+20 "$title" \
    -font "$SERIF_BOOK" -pointsize 8 -kerning 1 -fill "$accent" -annotate +42+33 "$sub" \
    "$tmp/pl2.png"
  emit "$tmp/pl2.png" "$name"
  res "$id" "$name"
}

make_platform_logos() {
  platform_logo IDP_PLATFORM_LOGO_0 platform_logo_0 star "官方平台" "VELMORA" "$GOLD3"
  platform_logo IDP_PLATFORM_LOGO_1 platform_logo_1 ring "星辰游戏" "STARFALL" '#7fc8ff'
  platform_logo IDP_PLATFORM_LOGO_2 platform_logo_2 cloud "云端联运" "CLOUD PLAY" '#a9b8ff'
}

# ---- start-up window ----------------------------------------------------------

# The draw primitives of one spinner frame: a comet running round a gold ring
# (36 degrees further in every frame, a full turn in ten) and a ring of dots
# turning the other way.
spinner_frame() { # spinner_frame INDEX -> -draw primitives
  awk -v i="$1" -v g4="$GOLD4" -v g3="$GOLD3" 'BEGIN {
    pi = atan2(0, -1); cx = 61; cy = 65
    for (k = 0; k < 8; k++) {
      a = (k * 45 - i * 18) * pi / 180
      printf "fill rgba(127,200,255,%.2f) circle %.2f,%.2f %.2f,%.2f ", (k % 2 ? 0.35 : 0.7), \
        cx + 29 * cos(a), cy + 29 * sin(a), cx + 29 * cos(a) + 1.8, cy + 29 * sin(a)
    }
    for (k = 19; k >= 0; k--) {
      a = (i * 36 - 90 - k * 8) * pi / 180
      r = 5 - k * 0.2; al = 1 - k * 0.048
      x = cx + 44 * cos(a); y = cy + 44 * sin(a)
      printf "fill rgba(255,%d,%d,%.2f) circle %.2f,%.2f %.2f,%.2f ", 241 - k * 3, 200 - k * 6, al, x, y, x + r, y
    }
  }'
}

make_startup() {
  seed=1709
  # Ten frames side by side; each 122 pixels wide (the strip is 1225 wide).
  local i frames=()
  for i in 0 1 2 3 4 5 6 7 8 9; do
    "${IM[@]}" -size 122x130 xc:none \
      \( -size 122x130 xc:none -fill none -stroke "$GOLD1" -strokewidth 2 -draw "circle 61,65 61,21" \
         -stroke 'rgba(255,241,200,0.25)' -strokewidth 1 -draw "circle 61,65 61,16" \) -composite \
      \( -size 122x130 xc:none -draw "$(spinner_frame "$i")" -blur 0x4 \) -composite \
      \( -size 122x130 xc:none -draw "$(spinner_frame "$i")" \) -composite \
      \( -size 122x130 xc:none -fill "$EMBER" -draw "circle 61,65 61,49" -blur 0x7 \) -composite \
      \( -size 122x130 xc:none -fill "$GOLD3" -stroke "$GOLD0" -strokewidth 0.8 \
         -draw "polygon $(star_points 61 65 15 4.5 4)" -fill "$GOLD4" -stroke none -draw "circle 61,65 61,61.5" \) -composite \
      "$tmp/frame_$i.png"
    frames+=("$tmp/frame_$i.png")
  done
  "${IM[@]}" "${frames[@]}" -background none +append -gravity west -extent 1225x130 "$tmp/strip.png"
  emit "$tmp/strip.png" startup_strip

  # The background: a dark blue plate of the window's size (370 x 99; the
  # picture is 104 high, the last rows stay clear), a warm glow behind the
  # spinner, a few stars, a castle on the right and a gold frame.
  local stars="" x y
  for i in $(seq 24); do
    rnd 130; x=$(( 235 + R )); rnd 60; y=$(( 4 + R )); rnd 6
    stars+="fill rgba(255,241,200,0.$(( 2 + R ))) circle $x,$y $x.8,$y "
  done
  "${IM[@]}" -size 370x104 xc:none \
    \( -size 370x99 gradient:"$NIGHT2"-"$NIGHT0" -alpha set \) -composite \
    \( -size 370x104 xc:none -fill "$GOLD1" -draw "circle 44,48 44,0" -blur 0x22 \
       -channel A -evaluate multiply 0.55 +channel \) -composite \
    -draw "$stars" \
    -fill '#08102a' -draw "polygon 262,99 262,80 270,80 270,72 276,66 282,72 282,80 292,80 292,62 300,50 308,62 308,80 318,80 318,70 322,66 326,70 326,80 340,80 340,74 348,68 356,74 356,99" \
    -fill 'rgba(255,159,67,0.75)' -draw "rectangle 299,66 301,70 rectangle 273,76 274,78 rectangle 347,78 348,80" \
    -font "$SERIF" -pointsize 11 -kerning 3 -fill "$GOLD3" -annotate +100+22 "VELMORA" \
    -font "$SANS" -pointsize 11 -kerning 1 -fill 'rgba(242,208,138,0.85)' -annotate +100+86 "正在启动游戏" \
    \( -size 230x1 gradient:"$GOLD2"-'rgba(217,166,78,0)' -alpha set \) -geometry +100+28 -composite \
    "$tmp/startup_plate.png"
  "${IM[@]}" "$tmp/startup_plate.png" \
    \( -size 370x104 xc:none -fill white -draw "roundrectangle 0,0 369,98 12,12" \) \
    -compose DstIn -composite -compose Over \
    -fill none -stroke "$GOLD2" -strokewidth 1 -draw "roundrectangle 0.5,0.5 368.5,97.5 12,12" \
    -stroke 'rgba(255,241,200,0.22)' -draw "roundrectangle 2.5,2.5 366.5,95.5 10,10" \
    "$tmp/startup_bg.png"
  emit "$tmp/startup_bg.png" startup_background
  res IDP_STARTUP_BACKGROUND startup_background
  res IDP_STARTUP_STRIP startup_strip
}

# ---- launcher background --------------------------------------------------------

# A mountain ridge as polygon points from x = 0 to x = 1142: a random walk
# around BASE, smoothed, closed along the bottom of the picture.
ridge() { # ridge BASE AMPLITUDE STEP
  local base=$1 amp=$2 step=$3 x=0 y=$1 v=0 pts="0,794 "
  while [ "$x" -le 1150 ]; do
    rnd $(( 2 * amp + 1 )); v=$(( (v * 3 + R - amp) / 4 ))
    y=$(( y + v / 2 ))
    [ "$y" -lt $(( base - amp )) ] && { y=$(( base - amp )); v=$(( -v )); }
    [ "$y" -gt $(( base + amp / 2 )) ] && { y=$(( base + amp / 2 )); v=$(( -v )); }
    pts+="$x,$y "
    x=$(( x + step ))
  done
  echo "${pts}1150,794"
}

# The castle on the hill, left of the picture, against the moon: curtain
# wall with merlons, two flank towers, the keep and its spire with a pennant.
castle_shape() {
  local c="" x
  c+=" rectangle 118,446 334,520"
  for x in $(seq 118 14 326); do c+=" rectangle $x,438 $((x + 7)),446"; done
  c+=" rectangle 100,384 142,520 polygon 94,386 121,318 148,386"
  c+=" rectangle 306,396 346,520 polygon 300,398 326,336 352,398"
  c+=" rectangle 168,350 282,446"
  for x in $(seq 168 14 276); do c+=" rectangle $x,342 $((x + 7)),350"; done
  c+=" rectangle 150,372 176,446 polygon 146,374 163,330 180,374"
  c+=" rectangle 262,378 290,446 polygon 258,380 276,334 294,380"
  c+=" rectangle 203,236 247,350 polygon 196,238 225,150 254,238"
  c+=" rectangle 224,128 226,152 polygon 226,128 246,133 226,139"
  c+=" rectangle 120,310 122,320 rectangle 325,326 327,338"
  echo "$c"
}

# The castle's lit windows and gate.
castle_lights() {
  local c=""
  c+=" roundrectangle 221,264 229,280 3,3 roundrectangle 212,302 217,313 2,2 roundrectangle 233,302 238,313 2,2"
  c+=" roundrectangle 118,412 124,424 2,2 roundrectangle 323,422 329,434 2,2 roundrectangle 160,398 165,407 2,2"
  c+=" roundrectangle 273,404 278,413 2,2 roundrectangle 190,378 195,387 2,2 roundrectangle 255,378 260,387 2,2"
  c+=" roundrectangle 196,404 200,412 2,2 roundrectangle 250,404 254,412 2,2"
  c+=" roundrectangle 218,496 232,520 7,7"
  echo "$c"
}

# Lanterns along the road from the gate down the hill.
lanterns() { # lanterns RADIUS
  awk -v r="$1" 'BEGIN {
    for (i = 1; i <= 9; i++) {
      t = i / 10
      x = (1 - t) * (1 - t) * 225 + 2 * t * (1 - t) * 320 + t * t * 150
      y = (1 - t) * (1 - t) * 524 + 2 * t * (1 - t) * 570 + t * t * 632
      printf "circle %.1f,%.1f %.1f,%.1f ", x, y, x + r + t * 1.2, y
    }
  }'
}

# Pine trees along the hill: a triangle stack per tree.
trees_draw() {
  local c="fill #050918" t x y h
  for t in 20,590,46 52,566,58 80,548,40 372,552,52 402,572,60 436,598,44 466,620,50 498,640,38; do
    IFS=, read -r x y h <<<"$t"
    c+=" polygon $((x - h / 4)),$y $x,$((y - h)) $((x + h / 4)),$y"
    c+=" polygon $((x - h / 3)),$((y + h / 4)) $x,$((y - h / 2)) $((x + h / 3)),$((y + h / 4))"
    c+=" rectangle $((x - 2)),$((y + h / 4)) $((x + 2)),$((y + h / 2))"
  done
  echo "$c"
}

make_launcher_background() {
  seed=20261213
  local W=1142 H=794 i x y s a stars="" glints=""
  # Sky: night blue overhead, a warm glow on the horizon.
  "${IM[@]}" -size 1x300 gradient:"#050a1c"-"#0f1d44" -size 1x220 gradient:"#0f1d44"-"#2a3d72" \
    -size 1x80 gradient:"#2a3d72"-"#86677a" -size 1x40 gradient:"#86677a"-"#e09a52" \
    -size 1x154 gradient:"#e09a52"-"#3a2a30" -append -scale "${W}x${H}!" "$tmp/sky.png"
  # Faint nebula clouds.
  "${IM[@]}" -seed 7 -size 286x120 plasma:fractal -colorspace gray -blur 0x6 -resize "${W}x480!" \
    -level 45%,85% +level-colors "#000000","#6d7fd6" \
    \( -size "${W}x480" gradient:white-black \) -compose Multiply -composite \
    -background black -extent "${W}x${H}" "$tmp/nebula.png"
  "${IM[@]}" "$tmp/sky.png" "$tmp/nebula.png" -compose Screen -composite "$tmp/sky2.png"
  # Stars, thicker towards the top; a few bright ones with cross glints.
  for i in $(seq 320); do
    rnd "$W"; x=$R; rnd 100; y=$(( 120 + R * R * 420 / 10000 ))
    rnd 10; s=$(( R < 7 ? 5 : 11 )); rnd 7; a=$(( 3 + R ))
    stars+="fill rgba(255,246,220,0.$a) circle $x,$y $x.$s,$y "
  done
  for i in $(seq 14); do
    rnd "$W"; x=$R; rnd 260; y=$(( 130 + R ))
    glints+="ellipse $x,$y 7,0.6 0,360 ellipse $x,$y 0.6,7 0,360 circle $x,$y $x.9,$y "
  done
  # The moon with its halo.
  "${IM[@]}" "$tmp/sky2.png" -draw "$stars" \
    \( -size "${W}x${H}" xc:none -fill "$GOLD4" -draw "$glints" -blur 0x0.6 \) -composite \
    \( -size "${W}x${H}" xc:none -fill "$GOLD3" -draw "circle 230,300 230,150" -blur 0x45 \
       -channel A -evaluate multiply 0.45 +channel \) -composite \
    \( -size 150x150 radial-gradient:"#fffbe8"-"#f0d594" -alpha set \
       \( -size 150x150 xc:none -fill white -draw "circle 74.5,74.5 74.5,2" \) -compose DstIn -composite \
       -fill 'rgba(186,150,90,0.22)' -compose Over \
       -draw "circle 52,60 52,44 circle 96,92 96,80 circle 88,42 88,35 circle 50,104 50,97 circle 112,62 112,57" \) \
    -compose Over -geometry +156+226 -composite "$tmp/scene1.png"
  # Mountain ranges, lighter far away; mist on the horizon.
  "${IM[@]}" "$tmp/scene1.png" \
    -fill '#2b4175' -draw "polygon $(ridge 520 70 22)" \
    \( -size "${W}x${H}" xc:none -fill 'rgba(255,214,150,0.30)' -draw "ellipse 760,600 560,34 0,360" -blur 0x18 \) -composite \
    -fill '#1a2a54' -draw "polygon $(ridge 585 40 16)" \
    \( -size "${W}x${H}" xc:none -fill 'rgba(200,215,255,0.16)' -draw "ellipse 600,640 640,26 0,360" -blur 0x14 \) -composite \
    -fill '#0b132e' -draw "polygon $(ridge 650 24 12)" \
    "$tmp/scene2.png"
  # The hill, the castle and the trees: a pale moonlit rim round their outline, a
  # warm glow behind the lit windows, then the windows themselves and the
  # lanterns of the road.
  "${IM[@]}" -size "${W}x${H}" xc:none -fill "$NIGHT0" \
    -draw "polygon 0,794 0,560 40,540 90,516 150,500 240,494 320,500 380,522 440,560 520,612 600,650 700,676 820,690 1142,694 1142,794" \
    -draw "$(castle_shape) $(trees_draw)" "$tmp/silhouette.png"
  "${IM[@]}" "$tmp/scene2.png" \
    \( "$tmp/silhouette.png" -fill '#b9c8ee' -colorize 100 -channel A -morphology Dilate Disk:1.5 \
       -blur 0x1.5 -evaluate multiply 0.55 +channel \) -composite \
    \( -size "${W}x${H}" xc:none -fill "$EMBER" -draw "$(castle_lights) $(lanterns 5)" -blur 0x6 \) -composite \
    "$tmp/silhouette.png" -composite \
    -fill "$EMBER" -draw "$(castle_lights) $(lanterns 1.6)" \
    \( -size "${W}x${H}" xc:none -fill "$GOLD4" -draw "$(castle_lights) $(lanterns 1.2)" -blur 0x1 \
       -channel A -evaluate multiply 0.6 +channel \) -composite \
    "$tmp/scene3.png"

  # The glass panel of the server list and the dock of the progress bars.
  "${IM[@]}" "$tmp/scene3.png" \
    -fill 'rgba(4,8,24,0.55)' -stroke 'rgba(217,166,78,0.75)' -strokewidth 1 \
    -draw "roundrectangle 395.5,288.5 1052.5,695.5 10,10" \
    -fill none -stroke 'rgba(255,241,200,0.14)' -draw "roundrectangle 398.5,291.5 1049.5,692.5 8,8" \
    -fill "$GOLD3" -stroke none \
    -draw "polygon $(star_points 395.5 288.5 7 2 4) polygon $(star_points 1052.5 288.5 7 2 4)" \
    \( -size "${W}x${H}" xc:none -fill 'rgba(255,241,200,0.05)' -draw "polygon $(star_points 724 490 120 26 4)" \) -composite \
    -fill 'rgba(3,6,18,0.55)' -stroke 'rgba(217,166,78,0.65)' -strokewidth 1 \
    -draw "roundrectangle 992.5,199.5 1113.5,272.5 36,36" \
    \( -size 930x74 gradient:'rgba(3,6,18,0)'-'rgba(3,6,18,0.85)' -alpha set \
       \( -size 930x74 xc:none -fill white -draw "roundrectangle 0,-20 929,73 16,16" \) \
       -compose DstIn -composite -compose Over \) -geometry +180+699 -composite \
    -fill none -stroke 'rgba(217,166,78,0.55)' -strokewidth 1 \
    -draw "path 'M 180.5,716 L 180.5,756 Q 180.5,771.5 196,771.5 L 1094,771.5 Q 1109.5,771.5 1109.5,756 L 1109.5,716'" \
    -fill '#02050f' -stroke 'rgba(217,166,78,0.45)' -draw "roundrectangle 392.5,700.5 1058.5,716.5 8,8" \
    -stroke none -font "$SANS" -pointsize 11 -fill 'rgba(242,208,138,0.62)' \
    -annotate +28+652 "抵制不良游戏，拒绝盗版游戏。注意自我保护，谨防受骗上当。" \
    -annotate +28+670 "适度游戏益脑，沉迷游戏伤身。合理安排时间，享受健康生活。" \
    "$tmp/scene4.png"

  # Cut the scene to a rounded panel with a gold frame and a soft shadow,
  # the title breaking out above its top edge.
  "${IM[@]}" "$tmp/scene4.png" \
    \( -size "${W}x${H}" xc:none -fill white -draw "roundrectangle 14,120 1127,779 26,26" \) \
    -compose DstIn -composite -compose Over \
    -fill none -stroke "$NIGHT0" -strokewidth 3 -draw "roundrectangle 14.5,120.5 1126.5,778.5 26,26" \
    -stroke "$GOLD2" -strokewidth 2 -draw "roundrectangle 15.5,121.5 1125.5,777.5 25,25" \
    -stroke 'rgba(255,241,200,0.30)' -strokewidth 1 -draw "roundrectangle 19.5,125.5 1121.5,773.5 21,21" \
    "$tmp/panel.png"
  # Gold corner pieces in the two upper corners.
  "${IM[@]}" -size 64x64 xc:none -fill none -stroke "$GOLD2" -strokewidth 1.5 \
    -draw "path 'M 4,60 L 4,22 Q 4,4 22,4 L 60,4'" \
    -stroke "$GOLD1" -strokewidth 1 -draw "path 'M 11,42 L 11,24 Q 11,11 24,11 L 42,11'" \
    -stroke none -fill "$GOLD3" -draw "polygon 11,3 17,11 11,19 5,11" \
    -fill "$GOLD4" -draw "circle 60,4 61.5,4 circle 4,60 5.5,60" "$tmp/corner.png"
  "${IM[@]}" -size "${W}x${H}" xc:none \
    \( -size "${W}x${H}" xc:none -fill black -draw "roundrectangle 14,124 1127,783 26,26" -blur 0x4 \
       -channel A -evaluate multiply 0.75 +channel \) -composite \
    "$tmp/panel.png" -composite \
    "$tmp/corner.png" -geometry +24+130 -composite \
    \( "$tmp/corner.png" -flop \) -geometry +1054+130 -composite "$tmp/framed.png"

  gradient_text "$tmp/title.png" "$SERIF" 88 "Velmora" "$GOLD4" "$GOLD1" 2
  "${IM[@]}" "$tmp/title.png" -bordercolor none -border 16 \
    \( +clone -fill "$EMBER" -colorize 100 -blur 0x9 -channel A -evaluate multiply 0.8 +channel \) \
    \( -clone 0 -fill "$NIGHT0" -colorize 100 -morphology Dilate Disk:2.5 \) \
    \( -clone 0 \) -delete 0 -background none -layers merge +repage "$tmp/title_fx.png"
  gradient_text "$tmp/subtitle.png" "$SANS" 22 "维尔莫拉 · 星夜王座" "$GOLD4" "$GOLD2" 8
  # The subtitle between two gold rules that fade outwards.
  "${IM[@]}" \( -size 1x130 gradient:"$GOLD2"-'rgba(217,166,78,0)' -alpha set -rotate 90 \) \
    \( "$tmp/subtitle.png" \( +clone -background black -shadow 90x2+1+2 \) +swap -background none \
       -layers merge +repage -bordercolor none -border 18x0 \) \
    \( -size 1x130 gradient:"$GOLD2"-'rgba(217,166,78,0)' -alpha set -rotate -90 \) \
    -background none -gravity center +append "$tmp/subtitle_fx.png"
  "${IM[@]}" "$tmp/framed.png" \
    "$tmp/title_fx.png" -gravity north -geometry -2+74 -composite \
    "$tmp/subtitle_fx.png" -geometry +0+208 -composite \
    "$tmp/launcher.png"
  # Nearly clear shadow pixels are made fully clear: they would only widen
  # the dark rim on displays that draw partial alpha as solid.
  "${IM[@]}" "$tmp/launcher.png" -channel A -fx 'a < 0.06 ? 0 : a' +channel "$tmp/launcher2.png"
  emit "$tmp/launcher2.png" launcher_background
  RESOURCES=("IDP_LAUNCHER_BACKGROUND|launcher_background" "${RESOURCES[@]}")
}


make_icon
make_caption
make_caption_buttons
make_window_buttons
make_service_chat
make_launcher_parts
make_launcher_buttons
make_platform_logos
make_startup
make_launcher_background

# The resource list, in the order of the identifiers.
{
  echo '// The skin pictures (see skin_ids.h); written by scripts/make_skin.sh.'
  for entry in "${RESOURCES[@]}"; do
    id=${entry%%|*}; name=${entry#*|}
    printf '%-28s PNG "skin/%s.png"\n' "$id" "$name"
  done
} >"$out/skin.rc"
