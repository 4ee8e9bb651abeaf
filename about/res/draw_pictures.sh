#!/usr/bin/env bash
# Draws the About window's two pictures with ImageMagick: a fan-controller board
# (92 x 60) and the display's product box (40 x 60). Both are drawn at twice their
# size and scaled down, which smooths the edges. Run by hand when a picture changes;
# the build uses the committed JPEG files.
set -euo pipefail
cd "$(dirname "$0")"

# The controller board: a green board with mounting holes, traces, a controller, a
# driver chip, a crystal, capacitors, a power connector, a USB socket, a LED and four
# three-pin fan headers along the lower edge.
board=(-size 184x120 xc:'#d9d9d4'
  -fill '#1f7a3c' -stroke '#135228' -strokewidth 2 -draw 'roundrectangle 1,1 182,118 6,6'
  -stroke '#49a862' -strokewidth 1.5 -fill none
  -draw 'polyline 22,60 40,60 48,52 70,52'
  -draw 'polyline 22,70 44,70 52,62 70,62'
  -draw 'polyline 118,44 130,44'
  -draw 'polyline 118,60 140,60 140,56'
  -draw 'polyline 94,70 94,86 32,86 32,96'
  -draw 'polyline 100,70 100,88 70,88 70,96'
  -draw 'polyline 106,70 106,90 108,92 108,96'
  -draw 'polyline 112,70 112,84 146,84 146,96'
  -draw 'polyline 150,48 166,48 166,56'
  -draw 'polyline 82,34 82,20 158,20'
  -stroke none
  -fill '#c9c9c0' -draw 'circle 9,9 14,9' -draw 'circle 175,9 180,9'
  -draw 'circle 9,111 14,111' -draw 'circle 175,111 180,111'
  -fill '#5a5a55' -draw 'circle 9,9 11,9' -draw 'circle 175,9 177,9'
  -draw 'circle 9,111 11,111' -draw 'circle 175,111 177,111'
)
# Pins of the controller (top and bottom rows) and of the driver chip (both sides).
for x in $(seq 73 5 113); do
  board+=(-fill '#d8d8d0' -draw "rectangle $x,30 $((x + 2)),34" -draw "rectangle $x,70 $((x + 2)),74")
done
for y in 42 47 52 57; do
  board+=(-fill '#d8d8d0' -draw "rectangle 127,$y 130,$((y + 1))" -draw "rectangle 150,$y 153,$((y + 1))")
done
board+=(
  -fill '#1b1b1d' -draw 'rectangle 70,34 117,70' -draw 'rectangle 130,40 150,60'
  -fill '#6b6b70' -draw 'circle 75,39 77,39' -draw 'circle 134,44 135,44'
  -fill '#b8b8b8' -draw 'roundrectangle 50,38 61,52 3,3'
  -fill '#20263a' -draw 'circle 34,30 42,30' -draw 'circle 128,104 133,104'
  -fill '#8a93a8' -draw 'rectangle 26,29 42,31' -draw 'rectangle 123,103 133,105'
  -fill '#f0ead8' -draw 'rectangle 2,48 22,82'
  -fill '#c9a23c' -draw 'rectangle 7,52 14,57' -draw 'rectangle 7,60 14,65'
  -draw 'rectangle 7,68 14,73' -draw 'rectangle 7,76 14,80'
  -fill '#b9bcc2' -draw 'rectangle 164,58 183,76'
  -fill '#4b4f57' -draw 'rectangle 168,63 183,71'
  -fill '#ff3a2a' -draw 'rectangle 158,16 164,22'
  -fill '#ffffff' -draw 'rectangle 124,76 160,78' -draw 'rectangle 30,14 60,16'
)
for x in 22 60 98 136; do
  board+=(-fill '#f2efe6' -draw "rectangle $x,96 $((x + 22)),112")
  for pin in 0 1 2; do
    px=$((x + 4 + pin * 6))
    board+=(-fill '#2c2c2c' -draw "rectangle $px,101 $((px + 3)),106")
  done
done
convert "${board[@]}" -resize 92x60\! -strip -quality 92 controller_board.jpg

# The product box: seen from the front left on a light background, with its top and
# right side, a brand band, the display window with two lit lines and a white label.
box=(-size 80x120 gradient:'#f2f2f2'-'#cfcfcf'
  -fill '#3b5587' -draw 'polygon 10,10 20,3 74,3 64,10'
  -fill '#0f1a33' -draw 'polygon 64,10 74,3 74,110 64,117'
  -fill '#1c2d55' -draw 'rectangle 10,10 64,117'
  -fill '#d98b1f' -draw 'rectangle 10,16 64,24'
  -fill '#ffffff' -draw 'rectangle 14,18 36,21'
  -fill '#0a0a0a' -stroke '#8f9bb3' -strokewidth 1 -draw 'rectangle 15,32 59,56' -stroke none
)
for x in $(seq 18 5 53); do
  box+=(-fill '#47e0d0' -draw "rectangle $x,37 $((x + 3)),42")
done
for x in $(seq 18 5 38); do
  box+=(-fill '#47e0d0' -draw "rectangle $x,47 $((x + 3)),52")
done
box+=(
  -fill '#ffffff' -draw 'rectangle 15,68 59,102'
  -fill '#d98b1f' -draw 'rectangle 19,72 29,82'
  -fill '#7a7a7a' -draw 'rectangle 33,73 55,75' -draw 'rectangle 33,79 50,81'
  -draw 'rectangle 19,88 55,90' -draw 'rectangle 19,94 46,96'
)
convert "${box[@]}" -resize 40x60\! -strip -quality 92 product_box.jpg
