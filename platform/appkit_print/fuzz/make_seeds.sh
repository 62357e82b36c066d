#!/usr/bin/env bash
# Makes the seeds of the HTML fuzz target: small documents LibreOffice writes as HTML (headings,
# styled text, a list, a table, a preformatted block). The made files are committed; run this
# again only to change them.
#   needs: libreoffice-writer-nogui (soffice)
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/document.fodt" <<'FODT'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="T2" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:h text:outline-level="1">A heading</text:h>
  <text:p>Plain, <text:span text:style-name="T1">bold</text:span> and <text:span text:style-name="T2">italic</text:span> words; café, 日本, مرحبا.</text:p>
  <text:list><text:list-item><text:p>first</text:p></text:list-item><text:list-item><text:p>second</text:p></text:list-item></text:list>
  <table:table><table:table-column table:number-columns-repeated="2"/>
   <table:table-row><table:table-cell><text:p>a1</text:p></table:table-cell><table:table-cell><text:p>b1</text:p></table:table-cell></table:table-row>
  </table:table>
  <text:p>Line one<text:line-break/>line two<text:tab/>tabbed</text:p>
 </office:text></office:body></office:document>
FODT
soffice --headless --norestore --convert-to html --outdir "$work" "$work/document.fodt" >/dev/null 2>&1
cp "$work/document.html" document.html
soffice --headless --norestore --convert-to 'html:XHTML Writer File:UTF8' --outdir "$work" \
    "$work/document.fodt" >/dev/null 2>&1
cp "$work/document.html" document.xhtml.html
