// The street suffixes of United States addresses: the primary names of the United States
// Postal Service's Publication 28 (Postal Addressing Standards), Appendix C1 "Street Suffix
// Abbreviations", each followed by the common abbreviations the appendix lists for it
// (among them the Postal Service's standard one). Publication 28 is a work of the United States
// government and in the public domain. One primary name a line, in the publication's capitals.

#include "platform/datadetection/street_suffixes.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_set>

namespace datadetection {
namespace {

// clang-format off
// A primary name, then its abbreviations, separated by spaces.
constexpr std::u16string_view kStreetSuffixes[] = {
    u"ALLEY ALLEE ALLY ALY",
    u"ANEX ANNEX ANNX ANX",
    u"ARCADE ARC",
    u"AVENUE AV AVE AVEN AVENU AVN AVNUE",
    u"BAYOU BAYOO BYU",
    u"BEACH BCH",
    u"BEND BND",
    u"BLUFF BLF BLUF",
    u"BLUFFS BLFS",
    u"BOTTOM BOT BTM BOTTM",
    u"BOULEVARD BLVD BOUL BOULV",
    u"BRANCH BR BRNCH",
    u"BRIDGE BRDGE BRG",
    u"BROOK BRK",
    u"BROOKS BRKS",
    u"BURG BG",
    u"BURGS BGS",
    u"BYPASS BYP BYPA BYPAS BYPS",
    u"CAMP CP CMP",
    u"CANYON CANYN CNYN CYN",
    u"CAPE CPE",
    u"CAUSEWAY CAUSWA CSWY",
    u"CENTER CEN CENT CENTR CENTRE CNTER CNTR CTR",
    u"CENTERS CTRS",
    u"CIRCLE CIR CIRC CIRCL CRCL CRCLE",
    u"CIRCLES CIRS",
    u"CLIFF CLF",
    u"CLIFFS CLFS",
    u"CLUB CLB",
    u"COMMON CMN",
    u"COMMONS CMNS",
    u"CORNER COR",
    u"CORNERS CORS",
    u"COURSE CRSE",
    u"COURT CT",
    u"COURTS CTS",
    u"COVE CV",
    u"COVES CVS",
    u"CREEK CRK",
    u"CRESCENT CRES CRSENT CRSNT",
    u"CREST CRST",
    u"CROSSING CRSSNG XING",
    u"CROSSROAD XRD",
    u"CROSSROADS XRDS",
    u"CURVE CURV",
    u"DALE DL",
    u"DAM DM",
    u"DIVIDE DIV DV DVD",
    u"DRIVE DR DRIV DRV",
    u"DRIVES DRS",
    u"ESTATE EST",
    u"ESTATES ESTS",
    u"EXPRESSWAY EXP EXPR EXPRESS EXPW EXPY",
    u"EXTENSION EXT EXTN EXTNSN",
    u"EXTENSIONS EXTS",
    u"FALL",
    u"FALLS FLS",
    u"FERRY FRRY FRY",
    u"FIELD FLD",
    u"FIELDS FLDS",
    u"FLAT FLT",
    u"FLATS FLTS",
    u"FORD FRD",
    u"FORDS FRDS",
    u"FOREST FORESTS FRST",
    u"FORGE FORG FRG",
    u"FORGES FRGS",
    u"FORK FRK",
    u"FORKS FRKS",
    u"FORT FRT FT",
    u"FREEWAY FREEWY FRWAY FRWY FWY",
    u"GARDEN GARDN GRDEN GRDN GDN",
    u"GARDENS GDNS GRDNS",
    u"GATEWAY GATEWY GATWAY GTWAY GTWY",
    u"GLEN GLN",
    u"GLENS GLNS",
    u"GREEN GRN",
    u"GREENS GRNS",
    u"GROVE GROV GRV",
    u"GROVES GRVS",
    u"HARBOR HARB HARBR HBR HRBOR",
    u"HARBORS HBRS",
    u"HAVEN HVN",
    u"HEIGHTS HT HTS",
    u"HIGHWAY HIGHWY HIWAY HIWY HWAY HWY",
    u"HILL HL",
    u"HILLS HLS",
    u"HOLLOW HLLW HOLLOWS HOLW HOLWS",
    u"INLET INLT",
    u"ISLAND IS ISLND",
    u"ISLANDS ISLNDS ISS",
    u"ISLE ISLES",
    u"JUNCTION JCT JCTION JCTN JUNCTN JUNCTON",
    u"JUNCTIONS JCTNS JCTS",
    u"KEY KY",
    u"KEYS KYS",
    u"KNOLL KNL KNOL",
    u"KNOLLS KNLS",
    u"LAKE LK",
    u"LAKES LKS",
    u"LAND",
    u"LANDING LNDG LNDNG",
    u"LANE LN",
    u"LIGHT LGT",
    u"LIGHTS LGTS",
    u"LOAF LF",
    u"LOCK LCK",
    u"LOCKS LCKS",
    u"LODGE LDG LDGE LODG",
    u"LOOP LOOPS",
    u"MALL",
    u"MANOR MNR",
    u"MANORS MNRS",
    u"MEADOW MDW",
    u"MEADOWS MDW MDWS MEDOWS",
    u"MEWS",
    u"MILL ML",
    u"MILLS MLS",
    u"MISSION MISSN MSSN MSN",
    u"MOTORWAY MTWY",
    u"MOUNT MNT MT",
    u"MOUNTAIN MNTAIN MNTN MOUNTIN MTIN MTN",
    u"MOUNTAINS MNTNS MTNS",
    u"NECK NCK",
    u"ORCHARD ORCH ORCHRD",
    u"OVAL OVL",
    u"OVERPASS OPAS",
    u"PARK PRK",
    u"PARKS",
    u"PARKWAY PARKWY PKWAY PKWY PKY",
    u"PARKWAYS PKWYS",
    u"PASS",
    u"PASSAGE PSGE",
    u"PATH PATHS",
    u"PIKE PIKES",
    u"PINE PNE",
    u"PINES PNES",
    u"PLACE PL",
    u"PLAIN PLN",
    u"PLAINS PLNS",
    u"PLAZA PLZ PLZA",
    u"POINT PT",
    u"POINTS PTS",
    u"PORT PRT",
    u"PORTS PRTS",
    u"PRAIRIE PR PRR",
    u"RADIAL RAD RADIEL RADL",
    u"RAMP",
    u"RANCH RANCHES RNCH RNCHS",
    u"RAPID RPD",
    u"RAPIDS RPDS",
    u"REST RST",
    u"RIDGE RDG RDGE",
    u"RIDGES RDGS",
    u"RIVER RIV RVR RIVR",
    u"ROAD RD",
    u"ROADS RDS",
    u"ROUTE RTE",
    u"ROW",
    u"RUE",
    u"RUN",
    u"SHOAL SHL",
    u"SHOALS SHLS",
    u"SHORE SHOAR SHR",
    u"SHORES SHOARS SHRS",
    u"SKYWAY SKWY",
    u"SPRING SPG SPNG SPRNG",
    u"SPRINGS SPGS SPNGS SPRNGS",
    u"SPUR",
    u"SPURS",
    u"SQUARE SQ SQR SQRE SQU",
    u"SQUARES SQRS SQS",
    u"STATION STA STATN STN",
    u"STRAVENUE STRA STRAV STRAVEN STRAVN STRVN STRVNUE",
    u"STREAM STREME STRM",
    u"STREET STRT ST STR",
    u"STREETS STS",
    u"SUMMIT SMT SUMIT SUMITT",
    u"TERRACE TER TERR",
    u"THROUGHWAY TRWY",
    u"TRACE TRACES TRCE",
    u"TRACK TRACKS TRAK TRK TRKS",
    u"TRAFFICWAY TRFY",
    u"TRAIL TRAILS TRL TRLS",
    u"TRAILER TRLR TRLRS",
    u"TUNNEL TUNEL TUNL TUNLS TUNNELS TUNNL",
    u"TURNPIKE TRNPK TURNPK TPKE",
    u"UNDERPASS UPAS",
    u"UNION UN",
    u"UNIONS UNS",
    u"VALLEY VALLY VLLY VLY",
    u"VALLEYS VLYS",
    u"VIADUCT VDCT VIA VIADCT",
    u"VIEW VW",
    u"VIEWS VWS",
    u"VILLAGE VILL VILLAG VILLG VILLIAGE VLG",
    u"VILLAGES VLGS",
    u"VILLE VL",
    u"VISTA VIS VIST VST VSTA",
    u"WALK",
    u"WALKS",
    u"WALL",
    u"WAY WY",
    u"WAYS",
    u"WELL WL",
    u"WELLS WLS",
};
// clang-format on

// The primary names of ways, which name nothing but a street; the others name features of the
// land or buildings ("GREEN", "GARDENS", "CENTER"), which other names end in as well.
constexpr std::u16string_view kWays[] = {
    u"ALLEY",      u"AVENUE",    u"BOULEVARD",  u"BYPASS",   u"CAUSEWAY",   u"CIRCLE",
    u"CIRCLES",    u"COURT",     u"COURTS",     u"CRESCENT", u"CROSSING",   u"CROSSROAD",
    u"CROSSROADS", u"CURVE",     u"DRIVE",      u"DRIVES",   u"EXPRESSWAY", u"FREEWAY",
    u"HIGHWAY",    u"LANE",      u"LOOP",       u"MOTORWAY", u"OVERPASS",   u"PARKWAY",
    u"PARKWAYS",   u"PASSAGE",   u"PATH",       u"PIKE",     u"PLACE",      u"PLAZA",
    u"RADIAL",     u"RAMP",      u"ROAD",       u"ROADS",    u"ROUTE",      u"ROW",
    u"RUE",        u"SKYWAY",    u"SQUARE",     u"SQUARES",  u"STRAVENUE",  u"STREET",
    u"STREETS",    u"TERRACE",   u"THROUGHWAY", u"TRACE",    u"TRAFFICWAY", u"TRAIL",
    u"TURNPIKE",   u"UNDERPASS", u"VIADUCT",    u"WALK",     u"WALKS",      u"WAY",
    u"WAYS"};

// Three sets of views into the literals of kStreetSuffixes and kWays; the literals have static
// storage, so the views stay valid for the whole run. primaries takes the first word of each line
// and abbreviations every later word. A word listed twice, such as "MDW" under both MEADOW and
// MEADOWS, is kept once. ways is a copy of kWays. The functions below check primaries first, so a
// word found there is never treated as only an abbreviation.
struct Suffixes {
    std::unordered_set<std::u16string_view> primaries;
    std::unordered_set<std::u16string_view> abbreviations;
    std::unordered_set<std::u16string_view> ways;
};

// Builds the sets lazily on the first call, and the language makes that static initialisation safe
// when several threads call at once. The object is allocated with new and never deleted, so
// callers that run during static destruction still find it.
const Suffixes& suffixes() {
    static const Suffixes* const all = [] {
        auto* made = new Suffixes;
        made->ways.insert(std::begin(kWays), std::end(kWays));
        for (std::u16string_view line : kStreetSuffixes) {
            // Splits one line word by word: primary is true only on the first pass. Trace "COURT
            // CT": space is 5, so "COURT" goes to primaries and the line becomes "CT". Next find
            // gives npos, which is clamped to 2, so "CT" goes to abbreviations and the line
            // empties. A one-word line such as "FALL" adds only a primary.
            for (bool primary = true; !line.empty(); primary = false) {
                // Clamping npos to the line's size makes substr take the whole rest when no space
                // follows.
                const std::size_t space = std::min(line.find(u' '), line.size());
                (primary ? made->primaries : made->abbreviations).insert(line.substr(0, space));
                // Without the min, space + 1 would pass the end of the last word, since
                // remove_prefix must not exceed size().
                line.remove_prefix(std::min(space + 1, line.size()));
            }
        }
        return made;
    }();
    return *all;
}

// Folds only ASCII a to z, which is enough because every stored word is ASCII capitals. Any other
// unit is left as it is, so a word with non-ASCII letters never matches. For example, "Ave"
// becomes "AVE".
std::u16string upper(std::u16string_view word) {
    std::u16string out(word);
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    }
    return out;
}

}  // namespace

// True when the folded word is in either set. For example, "xing" becomes "XING", which is an
// abbreviation of CROSSING.
bool isUsStreetSuffix(std::u16string_view word) {
    const std::u16string key = upper(word);
    return suffixes().primaries.count(key) != 0 || suffixes().abbreviations.count(key) != 0;
}

// A word that is a primary name is excluded even if it also appears as an abbreviation. "Loop" is
// therefore false because LOOP is a primary, while "Loops" is true because it appears only after
// LOOP. "Blvd" is also true.
bool isUsStreetSuffixAbbreviation(std::u16string_view word) {
    const std::u16string key = upper(word);
    return suffixes().primaries.count(key) == 0 && suffixes().abbreviations.count(key) != 0;
}

// A primary name counts only when kWays lists it: "Lane" is true, "Green" false. Any abbreviation
// that is not itself a primary counts, so "Gdns" is true. "Parks" is false because it is a primary
// name that kWays omits.
bool namesOnlyAStreet(std::u16string_view word) {
    const std::u16string key = upper(word);
    return suffixes().ways.count(key) != 0 ||
           (suffixes().primaries.count(key) == 0 && suffixes().abbreviations.count(key) != 0);
}

}  // namespace datadetection
