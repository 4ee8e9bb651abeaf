#!/usr/bin/env bash
# Shows what the display stand-in (SG_VFD.DLL) shows, from its transcript, as the
# program runs: each change of the two sixteen-character lines, with the time of the
# call, in a frame. Bytes are decoded as Windows-1252 (B0 is the degree sign).
#   watch-display.sh <transcript> [--from-start]
# Without --from-start only calls made from now on are shown. Ctrl+C ends it.
set -euo pipefail

usage() {
  echo "usage: $(basename "$0") <transcript> [--from-start]" >&2
  exit 2
}

[ $# -ge 1 ] && [ $# -le 2 ] || usage
transcript=$1
start_line=0
if [ $# -eq 2 ]; then
  [ "$2" = "--from-start" ] || usage
  start_line=+1
fi

# tail -F keeps following when the file is created later or written anew by a
# fresh run of the program.
tail -n "$start_line" -F "$transcript" 2>/dev/null | perl -e '
use strict;
use warnings;

$| = 1;
binmode STDOUT, ":raw";

my $COLUMNS = 16;

# Windows-1252 bytes 80..9F; A0..FF are the same as Latin-1. Unassigned bytes show
# as the replacement character.
my @CP1252_80 = (
  0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
);

sub utf8_of {
  my ($code) = @_;
  return chr($code) if $code < 0x80;
  return chr(0xC0 | ($code >> 6)) . chr(0x80 | ($code & 0x3F)) if $code < 0x800;
  return chr(0xE0 | ($code >> 12)) . chr(0x80 | (($code >> 6) & 0x3F)) .
         chr(0x80 | ($code & 0x3F));
}

sub decode_cp1252 {
  my ($bytes) = @_;
  my $text = "";
  for my $byte (unpack("C*", $bytes)) {
    my $code = $byte;
    if ($byte < 0x20 || $byte == 0x7F) {
      $code = 0x2400 + ($byte == 0x7F ? 0x21 : $byte);  # control pictures
    } elsif ($byte >= 0x80 && $byte < 0xA0) {
      $code = $CP1252_80[$byte - 0x80];
    }
    $text .= utf8_of($code);
  }
  return $text;
}

# A quoted transcript text back to its bytes: \" \\ and \xHH escapes.
sub unquote {
  my ($quoted) = @_;
  return undef unless $quoted =~ /^"(.*)"$/s;
  my $body = $1;
  $body =~ s/\\(x([0-9A-Fa-f]{2})|(["\\]))/defined $2 ? chr(hex $2) : $3/ge;
  return $body;
}

# What the display shows of a text: its first sixteen bytes, blanks after a shorter one.
sub shown {
  my ($bytes) = @_;
  my $cut = substr($bytes, 0, $COLUMNS);
  return $cut . (" " x ($COLUMNS - length $cut));
}

my $BLANK = " " x $COLUMNS;
my ($upper, $lower, $open) = (undef, undef, 0);

sub show {
  my ($ms, $new_upper, $new_lower, $note) = @_;
  return if defined $upper && $new_upper eq $upper && $new_lower eq $lower && !$note;
  ($upper, $lower) = ($new_upper, $new_lower);
  my $stamp = sprintf("%10.3f s", $ms / 1000);
  my $pad = " " x length $stamp;
  printf "%s  |%s|%s\n", $stamp, decode_cp1252($upper), $note ? "  ($note)" : "";
  printf "%s  |%s|\n", $pad, decode_cp1252($lower);
}

while (my $line = <STDIN>) {
  $line =~ s/\r?\n$//;
  my ($ms, $thread, $function, $arg1, $arg2, $result) = split /\t/, $line, -1;
  next unless defined $result && $ms =~ /^\d+$/;
  if ($function eq "iMONVFD_SetText") {
    next unless $result eq "1";  # a failed write leaves the display as it was
    my ($first, $second) = (unquote($arg1), unquote($arg2));
    next unless defined $first && defined $second;
    $open = 1;
    show($ms, shown($first), shown($second));
  } elsif ($function eq "iMONVFD_Init") {
    next unless $result eq "1" && !$open;
    $open = 1;
    show($ms, $BLANK, $BLANK, "opened");  # a fresh open shows blank lines
  } elsif ($function eq "iMONVFD_Uninit") {
    next unless $open;
    $open = 0;
    show($ms, $upper // $BLANK, $lower // $BLANK, "released");
  }
}
'
