"""The funnel for the operator: per-day players per stage, the funnel of a
time window (players reached and drop-off per stage), and a one-page HTML
report with both as charts (inline SVG: the page needs nothing else)."""
import datetime
import html

from .store import Window


def parse_time(text, end=False):
    """Epoch ms of "YYYY-MM-DD" (its start; with end=True the next day's) or
    of an ISO date and time, taken as local time when it has no offset."""
    try:
        if len(text) == 10:
            day = datetime.date.fromisoformat(text)
            if end:
                day += datetime.timedelta(days=1)
            when = datetime.datetime.combine(day, datetime.time())
        else:
            when = datetime.datetime.fromisoformat(text)
    except ValueError:
        raise ValueError("not a date or ISO time: %r" % text)
    if when.tzinfo is None:
        when = when.astimezone()
    return int(when.timestamp() * 1000)


def make_window(since=None, until=None, version=None):
    return Window(None if since is None else parse_time(since),
                  None if until is None else parse_time(until, end=True), version)


def describe(window):
    def stamp(ms):
        return datetime.datetime.fromtimestamp(ms / 1000).astimezone().isoformat(timespec="seconds")
    since = "the first report" if window.since_ms is None else stamp(window.since_ms)
    until = "the last" if window.until_ms is None else stamp(window.until_ms)
    version = "every game version" if window.version is None else "game version %s" % window.version
    return "from %s to %s, %s" % (since, until, version)


def format_funnel(funnel):
    """Per day, the players of each stage type (the daily view)."""
    lines = []
    for day, stages in funnel:
        lines.append("%s" % day)
        for stage, name, players in stages:
            lines.append("  %4d  %-22s %6d" % (stage, name, players))
    return "\n".join(lines) + ("\n" if lines else "")


def drop_offs(stages):
    """[(type, name, players, drop, percent)]: drop is how many fewer players
    reached this stage than the one before (None for the first, or when the
    one before had none); negative when more did (the stage before is one
    only some players pass, such as the hidden start), with no percentage."""
    out, before = [], None
    for stage, name, players in stages:
        if before:
            drop = before - players
            out.append((stage, name, players, drop, 100.0 * drop / before if drop >= 0 else None))
        else:
            out.append((stage, name, players, None, None))
        before = players
    return out


def format_window_funnel(stages, window):
    lines = ["funnel %s" % describe(window),
             "  %4s  %-22s %7s %9s" % ("type", "stage", "players", "drop-off")]
    for stage, name, players, drop, percent in drop_offs(stages):
        tail = "" if drop is None else "%9d" % drop + ("" if percent is None else " %6.1f%%" % percent)
        lines.append(("  %4d  %-22s %7d %s" % (stage, name, players, tail)).rstrip())
    return "\n".join(lines) + "\n"


def _svg_funnel(stages):
    rows = drop_offs(stages)
    top = max([p for _, _, p, _, _ in rows] + [1])
    bar_left, bar_width, row_h = 210, 520, 26
    height = row_h * len(rows) + 10
    parts = ['<svg id="funnel" xmlns="http://www.w3.org/2000/svg" width="900" height="%d"'
             ' role="img" aria-label="players per stage">' % height]
    for i, (stage, name, players, drop, percent) in enumerate(rows):
        y = 5 + i * row_h
        width = max(1, round(bar_width * players / top)) if players else 0
        parts.append('<g class="stage" data-type="%d" data-players="%d">' % (stage, players))
        parts.append('<text x="%d" y="%d" text-anchor="end">%s</text>'
                     % (bar_left - 8, y + 17, html.escape("%d %s" % (stage, name))))
        parts.append('<rect x="%d" y="%d" width="%d" height="%d" fill="#3572b0"/>'
                     % (bar_left, y + 3, width, row_h - 6))
        label = "%d" % players
        if percent is not None:
            label += "   (-%d, %.1f%% drop)" % (drop, percent)
        elif drop is not None:
            label += "   (+%d)" % -drop
        parts.append('<text x="%d" y="%d">%s</text>' % (bar_left + width + 6, y + 17, html.escape(label)))
        parts.append('</g>')
    parts.append('</svg>')
    return "\n".join(parts)


def _svg_per_minute(minutes):
    width, height, left, bottom = 900, 260, 60, 30
    plot_w, plot_h = width - left - 20, height - bottom - 20
    top = max([n for _, n in minutes] + [1])
    parts = ['<svg id="per-minute" xmlns="http://www.w3.org/2000/svg" width="%d" height="%d"'
             ' role="img" aria-label="reports per minute">' % (width, height),
             '<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#444"/>'
             % (left, 20 + plot_h, left + plot_w, 20 + plot_h),
             '<text x="%d" y="%d" text-anchor="end">%d</text>' % (left - 6, 28, top),
             '<text x="%d" y="%d" text-anchor="end">0</text>' % (left - 6, 20 + plot_h)]
    if minutes:
        first, last = minutes[0][0], minutes[-1][0]
        # At least an hour wide, so a short run shows narrow bars, not one block.
        span = max(60, (last - first) // 60000 + 1)
        slot = plot_w / span
        for minute, count in minutes:
            x = left + (minute - first) // 60000 * slot
            h = plot_h * count / top
            parts.append('<rect class="minute" data-minute="%d" data-reports="%d" x="%.1f" y="%.1f"'
                         ' width="%.1f" height="%.1f" fill="#d08a2e"><title>%s: %d</title></rect>'
                         % (minute, count, x, 20 + plot_h - h, max(1.0, slot * 0.8), h,
                            _minute_text(minute), count))
        parts.append('<text x="%d" y="%d">%s</text>' % (left, height - 8, _minute_text(first)))
        if last != first:
            parts.append('<text x="%.1f" y="%d" text-anchor="end">%s</text>'
                         % (left + (last - first) // 60000 * slot + slot, height - 8, _minute_text(last)))
    parts.append('</svg>')
    return "\n".join(parts)


def _minute_text(ms):
    return datetime.datetime.fromtimestamp(ms / 1000).astimezone().strftime("%Y-%m-%d %H:%M")


def html_report(stages, minutes, window, store_name):
    """The whole page, self-contained."""
    total = sum(n for _, n in minutes)
    rows = "\n".join(
        "<tr><td>%d</td><td>%s</td><td>%d</td><td>%s</td></tr>" % (
            stage, html.escape(name), players,
            "" if drop is None else "%d" % drop + ("" if percent is None else " (%.1f%%)" % percent))
        for stage, name, players, drop, percent in drop_offs(stages))
    return """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<title>Player funnel</title>
<style>
body {{ font: 14px sans-serif; margin: 24px; color: #222; }}
h1 {{ font-size: 20px; }} h2 {{ font-size: 16px; margin-top: 28px; }}
svg text {{ font: 12px sans-serif; fill: #222; }}
table {{ border-collapse: collapse; }} td, th {{ border: 1px solid #ccc; padding: 2px 8px; text-align: right; }}
td:nth-child(2) {{ text-align: left; }} .note {{ color: #666; }}
</style></head><body>
<h1>Player funnel</h1>
<p class="note" id="scope">{scope}; store: {store}; {total} reports.</p>
<h2>Players reached per stage</h2>
{funnel}
<h2>Reports per minute</h2>
{per_minute}
<h2>Figures</h2>
<table id="stages"><tr><th>type</th><th>stage</th><th>players</th><th>drop-off</th></tr>
{rows}
</table>
</body></html>
""".format(scope=html.escape(describe(window)), store=html.escape(store_name), total=total,
           funnel=_svg_funnel(stages), per_minute=_svg_per_minute(minutes), rows=rows)
