#include "platform/naturallanguage/personal_names.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "platform/naturallanguage/given_names.h"

namespace naturallanguage {
namespace {

// Each name as the text it spans.
std::vector<std::u16string> found(std::u16string_view text) {
    std::vector<std::u16string> spans;
    for (const PersonalName& name : findPersonalNames(text)) {
        const auto from = name.front().location;
        spans.emplace_back(text.substr(std::size_t(from), std::size_t(name.back().end() - from)));
    }
    return spans;
}

std::string ascii(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}

struct Case {
    std::u16string text;
    std::vector<std::u16string> names;
};

TEST(PersonalNamesTest, FindsNamesInEnglishAndPortuguese) {
    const Case cases[] = {
        {u"Yesterday I met Sarah Connor at the station.", {u"Sarah Connor"}},
        {u"Please ask Michael about the invoice.", {u"Michael"}},
        {u"Dr. Emily Watson and Mr. Smith arrived.", {u"Emily Watson", u"Smith"}},
        {u"Send it to 1200 Abraham Lincoln Avenue, please.", {u"Abraham Lincoln"}},
        {u"That is Jennifer's car.", {u"Jennifer"}},
        {u"Conversei com a Maria da Silva ontem.", {u"Maria da Silva"}},
        {u"O João Pedro Santos chegou cedo.", {u"João Pedro Santos"}},
        {u"Falei com Inês e Gonçalo na reunião.", {u"Inês", u"Gonçalo"}},
        {u"Ana-Maria O'Neil signed.", {u"Ana-Maria O'Neil"}},
        // A sentence's first word alone is not a name; with a surname it is.
        {u"Michael. Sarah called.", {}},
        {u"Robert Brown called. Then Robert left.", {u"Robert Brown", u"Robert"}},
        // Words before the given name are not part of it; words that are no names end it.
        {u"Professor Helena Costa teaches on Monday.", {u"Helena Costa"}},
        {u"See you Monday, Paul.", {u"Paul"}},
        {u"Ele mudou-se de São Paulo para Santa Catarina.", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.names) << ascii(c.text);
}

// Names as prose writes them: middle initials, family names with a second capital, and the words
// of a name apart by any space within a line.
TEST(PersonalNamesTest, FindsNamesWithInitialsInnerCapitalsAndAnySpace) {
    const Case cases[] = {
        {u"The speech of George W. Bush was short.", {u"George W. Bush"}},
        {u"A photo of John F. Kennedy hung there.", {u"John F. Kennedy"}},
        {u"We read Charles J. Fillmore and Iain M. Banks.",
         {u"Charles J. Fillmore", u"Iain M. Banks"}},
        {u"Without stops: George W Bush spoke.", {u"George W Bush"}},
        {u"Two initials: Edward G. H. Robinson acted.", {u"Edward G. H. Robinson"}},
        // After a house number a compass letter is the street's side, no initial.
        {u"We met J. Clarke at 412 N. Clarke and 9 W Hale.", {u"J. Clarke"}},
        {u"The striker Steve McManaman scored.", {u"Steve McManaman"}},
        {u"I met Tina McKenzie and John FitzHenry.", {u"Tina McKenzie", u"John FitzHenry"}},
        // Listed names written with a second capital; other such words are no names.
        {u"Then JoAnne Keller met Brendan OConnor.", {u"JoAnne Keller", u"Brendan OConnor"}},
        {u"We thanked JoAnne and LeAnn, not YouTube or the LEs.", {u"JoAnne", u"LeAnn"}},
        {u"Jobs at the law firm Hale & McKenzie.", {}},
        {u"Ask Sarah  Connor today.", {u"Sarah  Connor"}},
        {u"Ask Sarah\nConnor today.", {u"Sarah\nConnor"}},
        {u"Ask Sarah\r\nConnor today.", {u"Sarah\r\nConnor"}},
        {u"Ask Sarah\u00A0Connor today.", {u"Sarah\u00A0Connor"}},
        {u"Ask Sarah\u2009Connor today.", {u"Sarah\u2009Connor"}},
        {u"Ask Sarah\u200E Connor today.", {u"Sarah\u200E Connor"}},
        {u"Ask Sarah \u200FConnor today.", {u"Sarah \u200FConnor"}},
        // A blank line parts them: two paragraphs.
        {u"Ask Sarah\n\nConnor today.", {u"Sarah"}},
        // A state's or a country's name alone is no person.
        {u"He moved to Texas and then to Montana.", {}},
        {u"They settled in Virginia.", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.names) << ascii(c.text);
}

// Names beyond the lists: a given name that is also a word before a word that is none, initials
// before a family name, family names first or twice, and a person's name inside a thing's.
TEST(PersonalNamesTest, FindsNamesByTheWordsAroundTheLists) {
    const Case cases[] = {
        {u"Yesterday Mark Zuckerberg spoke to Will Middlebrooks and Pat McGrath.",
         {u"Mark Zuckerberg", u"Will Middlebrooks", u"Pat McGrath"}},
        // A given name that is also a word, before an English word: no name.
        {u"We will Mark Time and Grace Church.", {}},
        // Two-letter given names; "Al" is the Arabic article more often than a name.
        {u"Ed Harris and Jo Brand flew in from Al Khobar.", {u"Ed Harris", u"Jo Brand"}},
        // A peer by title and place.
        {u"Yesterday the Countess of Wessex met the Duke of Medina-Sidonia.",
         {u"Countess of Wessex", u"Duke of Medina-Sidonia"}},
        {u"The Duke of Edinburgh's Award and the Duke of the house.", {u"Duke of Edinburgh"}},
        {u"The Duke of Wellington served a Baron of Beef.", {u"Duke of Wellington"}},
        {u"The novels of J. K. Rowling and the essays of D. F. Whitcombe sold well.",
         {u"J. K. Rowling", u"D. F. Whitcombe"}},
        {u"The singers R T Okafor and A Costello fan met.", {u"R T Okafor"}},
        {u"The critic Ibáñez Serrano wrote it.", {u"Ibáñez Serrano"}},
        {u"The leader Deng Xiaoping visited.", {u"Deng Xiaoping"}},
        {u"We saw the James Webb Space Telescope photos.", {u"James Webb"}},
        {u"The Edwin Harper Vice President prize.", {u"Edwin Harper"}},
        {u"She learnt German, then settled in Victoria, British Columbia.", {}},
        {u"The Kennedy Space Center opened.", {}},
        {u"She taught at Wayne State University and Bryant High School.", {}},
        {u"The designer Kim De Wit met Annie Le Brun.", {u"Kim De Wit", u"Annie Le Brun"}},
        // A proper noun of the dictionary, English or Portuguese, before a family name is a
        // given name.
        {u"Yesterday Barack Obama spoke in Hawaii.", {u"Barack Obama"}},
        {u"Ontem encontrei a Mônica Teixeira na feira.", {u"Mônica Teixeira"}},
        // A place's people before a name are no part of it.
        {u"The two were Aucklander Mitchell Hale and a Londoner.", {u"Mitchell Hale"}},
        // A headline capitalises every word.
        {u"Acme Board Says Chairman Brendan Whitfield Has Resigned", {u"Brendan Whitfield"}},
        // Initials before a given name join it; a given name that is also a word ("Harry") is no
        // thing's word; a title is not part of the name.
        {u"The letter of T. S. Eliot arrived.", {u"T. S. Eliot"}},
        {u"The chemist Lars Otto Harry Vinterberg wrote.", {u"Lars Otto Harry Vinterberg"}},
        {u"Bishop Tomás de Aldana blessed them.", {u"Tomás de Aldana"}},
        // A given name no list holds, before a family name, a family name with a second
        // capital, or an initial and a word that is no English word; a suffix keeps its stop.
        {u"The striker Tazrin Kowalczyk scored twice.", {u"Tazrin Kowalczyk"}},
        {u"The senator Dorvan O'Rourke spoke.", {u"Dorvan O'Rourke"}},
        {u"Yesterday Quilla B. Hartzog spoke to the press.", {u"Quilla B. Hartzog"}},
        {u"Judge Amos T. Wexler Jr. ruled on Monday.", {u"Amos T. Wexler Jr."}},
        // Two words that read as romanised Japanese ("Natsume Sōseki"); English words that
        // would read so are not ("Karate Banana").
        {u"The novelist Natsume S\u014Dseki wrote it.", {u"Natsume S\u014Dseki"}},
        {u"We had Karate Banana classes.", {}},
        // Two words alone that are no English words ("Zelmir Oskanov"); three are a foreign
        // institution's or place's name.
        {u"Yesterday Zelmir Oskanov spoke.", {u"Zelmir Oskanov"}},
        {u"We toured the Freie Akademie Zürich campus.", {}},
        // A family name and a Korean given name of two syllables; initials with inner stops or
        // a letter without its stop; a word that is no English word before a given name.
        {u"Then Choi Min-Jun scored.", {u"Choi Min-Jun"}},
        {u"According to T.J. Brannigan, it works.", {u"T.J. Brannigan"}},
        {u"Photo by R Velankar.", {u"R Velankar"}},
        {u"The script that Quenby Mitchell read.", {u"Quenby Mitchell"}},
        // In capitals: a listed given name opens a name, which ordinary words, abbreviations
        // and short words end; a family name after a particle or a given name may be a word.
        {u"Assinado: MARIA MENDES DA ROCHA, relatora.", {u"MARIA MENDES DA ROCHA"}},
        {u"Assinado por CARLOS LEAL na sexta.", {u"CARLOS LEAL"}},
        // A word no list holds opens one before a listed family name that is no word; an
        // abbreviation does not.
        {u"Assinado: ZENILDO BARBOSA DOS SANTOS, relator.", {u"ZENILDO BARBOSA DOS SANTOS"}},
        {u"O CNPJ BARBOSA consta do registo.", {}},
        {u"Signed by JOHN MORRISON and ANA LUZ at the office.", {u"JOHN MORRISON"}},
        {u"RELATOR: RICARDO MENDONÇA ACO 1062", {u"RICARDO MENDONÇA"}},
        {u"WILL SMITH AND GRACE CHURCH WIN THE 2014 WORLD CUP", {}},
        // A family name in capitals after given names, as parliaments write them; after a
        // given name that is a word too, only a listed family name.
        {u"Na sessão, Martin BRANDT, líder do grupo, lembrou a data.", {u"Martin BRANDT"}},
        {u"Também Daniel LEROY-DUVAL se mostrou surpreso.", {u"Daniel LEROY-DUVAL"}},
        {u"Pelo grupo, Jens-Peter HOLM disse que votou contra.", {u"Jens-Peter HOLM"}},
        {u"As ações da Sky HSBC subiram ontem.", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.names) << ascii(c.text);
}

// Places and things whose names begin with a given name, in real sentences.
TEST(PersonalNamesTest, PlacesNamedAfterAGivenNameAreNotNames) {
    const Case cases[] = {
        {u"We changed trains at Victoria Station and walked on.", {}},
        {u"They rowed on the Charles River all morning.", {}},
        {u"Take the Elizabeth Line to Paddington.", {}},
        {u"The ship lay in the Albert Dock beside the Gordon Light Railway.", {}},
        {u"Then Sarah met a Preston-based band and a Clifton -born singer.", {u"Sarah"}},
        {u"The conference moved to Charlotte, North Carolina, last year.", {}},
        {u"Ship it to Charlotte, NC by Friday.", {}},
        {u"A sede fica em Vitória, ES desde 2010.", {}},
        {u"Ela mora perto do Teresa Hospital.", {}},
        {u"A loja fica na Rua Garrett, perto da Estação Vitória.", {}},
        // People next to such places are still found, and a full name before a kind of place
        // is a person the place is named after.
        {u"Yesterday Sarah took the Elizabeth Line to meet Charles at Victoria Station.",
         {u"Sarah", u"Charles"}},
        {u"The George Washington Bridge is far from the Abraham Lincoln Memorial.",
         {u"George Washington", u"Abraham Lincoln"}},
        {u"They sailed on Lake Victoria and flew from Port Elizabeth.", {}},
        // An abbreviated prefix with its full stop opens a place's name too.
        {u"Mary Jones joined the St. Louis Cardinals in Ste. Marie Harbor with Sarah.",
         {u"Mary Jones", u"Sarah"}},
        {u"I wrote to Charlotte, who lives in North Carolina.", {u"Charlotte"}},
        // So is a word after a kind of place and "of", or after "In" in a headline.
        {u"Then Sarah found work at the University of Preston.", {u"Sarah"}},
        {u"Their Next Single Is Called Home In Preston", {}},
        {u"Then Sarah read about the Knights of Clifton.", {u"Sarah"}},
        // In Portuguese a name after a kind of place is the street's or the building's; in
        // English the person's the place is named after.
        {u"Ela mora na Rua Lopes Mendes, perto do Museu Helena Barros.", {}},
        {u"We met by the Port Authority Abraham Lincoln terminal.", {u"Abraham Lincoln"}},
        // A postal code that is also a word is no place.
        {u"Ask John, OK? Thanks Sarah, HI again.", {u"John", u"Sarah"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.names) << ascii(c.text);
}

// A name is a handful of words; a longer capitalised run is a title or an organisation.
TEST(PersonalNamesTest, ALongCapitalisedRunIsNoName) {
    const Case cases[] = {
        {u"The Jennifer Lawrence Annual Charity Gala Dinner was cancelled.", {}},
        {u"Conheci a Maria Eduarda da Silva Santos Lima ontem.",
         {u"Maria Eduarda da Silva Santos Lima"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.names) << ascii(c.text);
}

// Given names a user expects to be found, from the larger list.
TEST(PersonalNamesTest, FindsCommonGivenNamesOfTheLargerList) {
    const Case cases[] = {
        {u"I spoke with Jane yesterday.", {u"Jane"}},
        {u"Jane Austen wrote it in 1813.", {u"Jane Austen"}},
        {u"Ask Lucas and Beatriz about the report.", {u"Lucas", u"Beatriz"}},
        {u"Please forward it to Stuart Hughes and Kelly.", {u"Stuart Hughes", u"Kelly"}},
        {u"O Enzo e a Valentina chegaram.", {u"Enzo", u"Valentina"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.names) << ascii(c.text);
}

// Persons' full names as news writes them: given names that are also words before a family
// name, names from many languages, family names first, particles, and after titles.
TEST(PersonalNamesTest, FindsFullNamesFromManyLanguagesAndAfterTitles) {
    const Case cases[] = {
        {u"The speech Bill Clinton gave was long.", {u"Bill Clinton"}},
        {u"Films with Grace Kelly and Will Smith ran all night.", {u"Grace Kelly", u"Will Smith"}},
        {u"Yesterday Frank Miller and Tony Bennett sang.", {u"Frank Miller", u"Tony Bennett"}},
        {u"On Sunday King Charles and Prince William rode out.", {u"Charles", u"William"}},
        {u"Prime Minister Narendra Modi met Shinzo Abe in Tokyo.",
         {u"Narendra Modi", u"Shinzo Abe"}},
        {u"The report by Olga Petrova and Hiroshi Tanaka was read.",
         {u"Olga Petrova", u"Hiroshi Tanaka"}},
        {u"Ask Priya Patel or Ahmed Hassan.", {u"Priya Patel", u"Ahmed Hassan"}},
        {u"We met Chen Wei in Shanghai.", {u"Chen Wei"}},
        {u"A film about Osama bin Laden and Ludwig van Beethoven.",
         {u"Osama bin Laden", u"Ludwig van Beethoven"}},
        {u"Yusuf abu Hamdan was charged.", {u"Yusuf abu Hamdan"}},
        {u"We met Anne van der Meulen, Maya van den Hoek and Ursula von der Leyen.",
         {u"Anne van der Meulen", u"Maya van den Hoek", u"Ursula von der Leyen"}},
        {u"Ask Rosa de la Cruz or Carlos de los Santos.",
         {u"Rosa de la Cruz", u"Carlos de los Santos"}},
        {u"Yesterday President Lula spoke, and Ms. Ardern answered.", {u"Lula", u"Ardern"}},
        {u"Then Dr Fauci and Senator Bernie Sanders left.", {u"Fauci", u"Bernie Sanders"}},
        // A given name that more often names a place counts as one that is a word: before a
        // family name, not alone, and a nation's word after it names no one.
        {u"Yesterday Austin Hale met Savannah Pike in Austin.", {u"Austin Hale", u"Savannah Pike"}},
        {u"She wrote for the Dallas American-Courier.", {}},
        // A title and an ordinary word are a thing's name or an office, where the word does
        // not close the sentence; after a title with its stop the word is a family name.
        {u"The General Synod met, and we greeted the mayor, Mayor Rain.", {u"Rain"}},
        {u"She sang \"Miss Sorrow\" before the Premier Cup final.", {}},
        {u"Mr. Chief Inspector, Ms. Baker asked for Mr. Pepper.", {u"Baker", u"Pepper"}},
        // Double-barrelled names after a given name or a title, given names joined by a
        // hyphen, and a list of given names.
        {u"Mary Williams-Gray, Jean-Pierre and Mr. Smith-Jones came.",
         {u"Mary Williams-Gray", u"Jean-Pierre", u"Smith-Jones"}},
        {u"I met Anna, Maria and John, then Rosa Garcia, Carter and Craig.",
         {u"Anna", u"Maria", u"John", u"Rosa Garcia", u"Carter", u"Craig"}},
        // Two words are no list of a firm's founders.
        {u"I asked Garcia and Carter.", {u"Carter"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.names) << ascii(c.text);
}

// Places, firms, holidays and laws named after people, or with given names in them.
TEST(PersonalNamesTest, PlacesFirmsHolidaysAndLawsAreNotNames) {
    for (const std::u16string text : {
             u"He flew from Sao Paulo to Rio.",
             u"The oil spilled into Prince William Sound in 1989.",
             u"Shares of Philip Morris Cos rose, as did Morgan Stanley and Goldman Sachs.",
             u"We rest on Martin Luther King Day and on Christmas Eve.",
             u"The Sarbanes Oxley Act and the Dodd Frank Act passed.",
             u"We flew to Berlin and then to Victoria.",
             u"They visited Sierra Leone, Trinidad and Tobago, and Costa Rica.",
             u"Grace was said before dinner.",
             u"The office on Christopher Freeway moved to Michael Loop and then to Jason Heights.",
             u"Shares of Hayes PLC, Lloyd and Sons and Luna & Sons rose.",
             u"Shares of Garcia, Carter and Craig rose, as did Wall, Rodriguez & Bailey and "
             u"Gilbert, "
             u"Johnson and Murphy.",
             u"Shares of Sanders-Fowler, Henry-Walsh and Williams-Gray fell.",
             u"The office on Nicole Mountain moved to Karen Port and then to Bradley Roads.",
             u"Konrad Weber GmbH and Casa Silva Ltda were founded in 1922.",
         }) {
        EXPECT_EQ(found(text), std::vector<std::u16string>{}) << ascii(text);
    }
}

TEST(PersonalNamesTest, CapitalisedWordsWithoutAGivenNameAreNotNames) {
    for (const std::u16string text : {
             u"",
             u"Thanks for coming to the Annual Meeting.",
             u"The New York Times reported it on 12 March 2024.",
             u"Obrigado pela visita ao Museu Nacional.",
             u"Will you mark the May report?",
             u"sarah connor wrote in lower case.",
             u"JOHN SMITH wrote in capitals.",
         }) {
        EXPECT_EQ(found(text), std::vector<std::u16string>{}) << ascii(text);
    }
}

// Places, products, clubs and firms of two or three capitalised words are no persons, in English
// and in Portuguese: at most three of these sentences may be taken for one (a gazetteer spells
// some names otherwise, "Abu Dabi"); a person beside such names is still found.
TEST(PersonalNamesTest, PlacesProductsClubsAndFirmsAreNotNames) {
    const std::u16string texts[] = {
        u"We went to Los Angeles yesterday.",
        u"They drove from Las Vegas to Des Moines.",
        u"She flew to Buenos Aires last spring.",
        u"The conference is in Kuala Lumpur this year.",
        u"The office in Hong Kong opened in March.",
        u"Ele mora em Belo Horizonte desde 2010.",
        u"He sold his Toyota Prius last week.",
        u"She bought a Skoda Octavia in June.",
        u"The server runs Ubuntu Linux.",
        u"Bayer Leverkusen beat the home side.",
        u"The fans of Werder Bremen sang all night.",
        u"The chairs came from Herman Miller.",
        u"We spent a week in San Francisco.",
        u"The train to Rio de Janeiro was late.",
        u"They moved to Porto Alegre in 2015.",
        u"Fomos a Campo Grande de carro.",
        u"A feira acontece em Santa Catarina.",
        u"My cousin lives in New Orleans.",
        u"We hiked near Salt Lake City.",
        u"The flight landed in Tel Aviv.",
        u"Our team visited Sao Paulo twice.",
        u"Prices in Mexico City rose again.",
        u"The summit was held in Addis Ababa.",
        u"He studied in Cape Town.",
        u"The new Honda Civic is quieter.",
        u"She drives a Volkswagen Golf.",
        u"The Ford Mustang sold out.",
        u"We upgraded to Windows Vista.",
        u"He plays for Real Madrid.",
        u"Borussia Dortmund won the cup.",
        u"The match against Manchester United was close.",
        u"Shares of Goldman Sachs fell.",
        u"The Samsung Galaxy phone sold well.",
        u"They toured Costa Rica and Sierra Leone.",
        u"The storm hit Palm Beach.",
        u"We stopped in Santa Fe for lunch.",
        u"O voo para Foz do Iguaçu atrasou.",
        u"The museum in Abu Dhabi opened.",
    };
    std::vector<std::string> named;
    for (const std::u16string& text : texts) {
        if (!found(text).empty()) named.push_back(ascii(text));
    }
    EXPECT_LE(named.size(), 3u) << ::testing::PrintToString(named);
    EXPECT_EQ(found(u"Yesterday Maria Costa drove from Las Vegas to Buenos Aires."),
              std::vector<std::u16string>{u"Maria Costa"});
    EXPECT_EQ(found(u"Then Werder Bremen signed Tazrin Kowalczyk."),
              std::vector<std::u16string>{u"Tazrin Kowalczyk"});
}

// Capitalised phrases of Portuguese are no persons: their words are ordinary words, of the
// sentence's language or of the other one.
TEST(PersonalNamesTest, CapitalisedPortuguesePhrasesAreNotNames) {
    for (const std::u16string text : {
             u"O Poder Executivo enviou o projeto.",
             u"A Mesa Diretora da Câmara Legislativa decidiu.",
             u"Senhores Desembargadores, a sessão está aberta.",
             u"O programa Qualidade de Vida começa hoje.",
             u"A Educação Infantil é prioridade.",
             u"Caro Diário, hoje foi um dia longo.",
             u"They loved Noite Feliz in Porto.",
             u"O filme Night Fever estreou ontem no Porto.",
             u"A Happy Hour é a nova campanha da loja.",
             u"O Quartel de Guerra do Sul apoiou a obra.",
             u"Ela leu A Noite do Mar ontem.",
         }) {
        EXPECT_EQ(found(text), std::vector<std::u16string>{}) << ascii(text);
    }
}

// A word before a name stays out of it; regnal numerals, particles, elisions and nicknames stay
// in; titles of both languages open a name, and a given name that is a word counts before a
// family name.
TEST(PersonalNamesTest, NamesStartAndEndWhereThePersonsNameDoes) {
    const Case cases[] = {
        {u"Por Lurdes Ferreira, do Porto.", {u"Lurdes Ferreira"}},
        {u"Conheça Marcio Suzuki, o novo diretor.", {u"Marcio Suzuki"}},
        {u"He was a Hall of Famer Bill McKechnie managed.", {u"Bill McKechnie"}},
        {u"Hi, I'm Isabel Ruiz from sales.", {u"Isabel Ruiz"}},
        {u"The reign of Louis XVI ended in 1792.", {u"Louis XVI"}},
        {u"O rei Eduardo VI morreu jovem.", {u"Eduardo VI"}},
        // A monarch's numeral makes a given name one even where it opens a sentence.
        {u"Henrique VIII casou seis vezes.", {u"Henrique VIII"}},
        {u"Durante o governo de Maria I (1553-1558) houve paz.", {u"Maria I"}},
        {u"A filha de Filipe II de Espanha viu Pedro I de Portugal partir.",
         {u"Filipe II de Espanha", u"Pedro I de Portugal"}},
        {u"The court of Charles II of England was merry; Louis I was not there.",
         {u"Charles II of England", u"Louis"}},
        {u"Minha tia, Maria de Fátima Loureiro da Costa.", {u"Maria de Fátima Loureiro da Costa"}},
        // "S." is "São" in Portuguese, but an initial before a family name or another initial.
        {u"As festas de S. Martinho começam em novembro.", {}},
        {u"O artigo de S. Pereira saiu ontem no jornal.", {u"S. Pereira"}},
        {u"Ouvimos a música de J. S. Bach ontem à noite.", {u"J. S. Bach"}},
        {u"In 1980 Pope John Paul II visited Brazil.", {u"John Paul II"}},
        {u"In 1980 Harold Fenwick III visited Brazil.", {u"Harold Fenwick"}},
        {u"O professor Maximiano de Carvalho e Silva escreveu.",
         {u"Maximiano de Carvalho e Silva"}},
        {u"Lopes da Cunha e Luís Carlos Prado falaram.", {u"Lopes da Cunha", u"Luís Carlos Prado"}},
        {u"The square honours Honoré d'Estienne d'Orves.", {u"Honoré d'Estienne d'Orves"}},
        {u"Walter \"Slim\" Hadley played hockey.", {u"Walter \"Slim\" Hadley"}},
        {u"He was the son of Walter Emmons \"Slim\" Hadley.", {u"Walter Emmons \"Slim\" Hadley"}},
        // An initial keeps its full stop at the name's end; a monarch's numeral leaves the
        // sentence's.
        {u"The fleet's last commander was Colonel Garrett S.", {u"Garrett S."}},
        {u"Notes taken by Emily T.\nNext meeting on Friday.", {u"Emily T."}},
        {u"Ask Emily T. about it.", {u"Emily"}},
        {u"Then Colonel Edward L. was named, and Colonel Henry L.", {u"Edward L.", u"Henry L."}},
        {u"Depois reinou a rainha Isabel I.", {u"Isabel I"}},
        {u"We met Dr. Kowalczyk yesterday.", {u"Kowalczyk"}},
        {u"Then Sen. Warrick and Gov. Pellman spoke.", {u"Warrick", u"Pellman"}},
        {u"Falei com o Sr. Anselmo e a Sra. Idalina.", {u"Anselmo", u"Idalina"}},
        {u"A missa do Padre Anchieta foi cedo.", {u"Anchieta"}},
        {u"The lecture by Prof. Dr. Alfredo was long.", {u"Alfredo"}},
        {u"Contact: Michael Morreti Name: unknown.", {u"Michael Morreti"}},
        {u"Then Dick Cheney and Bill Shorten spoke.", {u"Dick Cheney", u"Bill Shorten"}},
        {u"Author Zadie Smith spoke at the fair.", {u"Zadie Smith"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.names) << ascii(c.text);
}

// Evidence weighed in both directions: a place's name before a family name or a particle is a
// given name, a Portuguese ordinary word before a family name a family name; a title ends a name
// only where it is a family name too, and three words no list vouches for are no name.
TEST(PersonalNamesTest, EachWordWeighsAsItsNeighboursLetIt) {
    const Case cases[] = {
        {u"According to Virginia Paz, prices will rise.", {u"Virginia Paz"}},
        {u"The report was written by Bo van Soest in March.", {u"Bo van Soest"}},
        {u"Acrescentou o dirigente sindical Orlando Pimentel.", {u"Orlando Pimentel"}},
        // After two given names, outside English, an ordinary word is as likely a family name.
        {u"A peça foi dirigida por Rui Manuel Perdigão ontem.", {u"Rui Manuel Perdigão"}},
        // So is one the dictionaries also hold as a proper noun, after a name's word.
        {u"O deputado Ambrósio Pessoa votou contra.", {u"Ambrósio Pessoa"}},
        // But no Portuguese word before a family name that is an English word: a brand's name.
        {u"O suco Caju Power chegou às lojas para a festa.", {}},
        {u"Yesterday Katherine Bishop and Matt Major spoke.", {u"Katherine Bishop", u"Matt Major"}},
        {u"Has Mr. Plum gone home?", {u"Plum"}},
        {u"Dear Sir de Vries Haasbroek,", {u"de Vries Haasbroek"}},
        {u"As Morrow told The Ashbury Post, prices fell.", {}},
        {u"Seven Pulitzer winners worked there. Will Smith did not.", {u"Will Smith"}},
        {u"Some examples are the Ku Klux Klan and the Dark Ages.", {}},
        {u"The novelist Murasaki Shikibu wrote it.", {u"Murasaki Shikibu"}},
        // A nation's word opens no name; a family name that is one may end it.
        {u"After leaving French Guinea in May, they sailed west.", {}},
        // A country's name ends none ("Summer" is a given name too).
        {u"The Summer Jamaica festival opened.", {}},
        {u"The French Dumont-Lacroix Mission was led by Paul Dumont.", {u"Paul Dumont"}},
        {u"It was modelled on the German Kleines Warenhaus.", {}},
        // Nor does a place's people stand in one.
        {u"Ravi Prasad met a Natal Indian, and ZEFIRO a major Brazilian maker.", {u"Ravi Prasad"}},
        {u"We walked in the Milanese Prealps.", {}},
        {u"The sketch starred Dawn French and Christian Bale.",
         {u"Dawn French", u"Christian Bale"}},
        // A family name that is a town's too counts after a word no dictionary holds.
        {u"The drummer DeShon Moore played in Moore.", {u"DeShon Moore"}},
        // A town's name that is a given name is the town's after a preposition of place.
        {u"We stayed in Memphis with Memphis Depay.", {u"Memphis Depay"}},
        {u"She confided in Sarah, then in Memphis.", {u"Sarah"}},
        // An ordinary word after a given name and before another is no family name, and one
        // inside a title-case run parts two names.
        {u"Preston Burglar Ariel Lopez Found Asleep in Store Room", {u"Ariel Lopez"}},
        {u"Watch James Franco And Seth Rogen Perform Live", {u"James Franco", u"Seth Rogen"}},
        {u"Judge Fines Sarah Connor For Speeding", {u"Sarah Connor"}},
        // A headline is title case whatever its link and tags: its long run is no thing's name.
        {u"Kanye West Nearly Had James Franco And Seth Rogen Perform Track 2 Cover At His "
         u"Party http://t.co/aBcDeFgH12 #news @someone",
         {u"Kanye West", u"James Franco", u"Seth Rogen"}},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.text), c.names) << ascii(c.text);
}

// A capitalised run as long as the text (a headline without end) yields each name in it.
TEST(PersonalNamesTest, EveryNameOfALongCapitalisedRunIsFound) {
    std::u16string text;
    constexpr int kNames = 20000;
    for (int i = 0; i < kNames; ++i) text += u"John Smith Apple ";
    const std::vector<std::u16string> names = found(text);
    ASSERT_EQ(names.size(), std::size_t(kNames));
    for (const std::u16string& name : names) ASSERT_EQ(name, u"John Smith");
}

// The same capitalised word weighs as its sentence's language has it: "Garoa" is drizzle in
// Portuguese, a name no English list or dictionary holds in English.
TEST(PersonalNamesTest, OrdinaryWordsWeighInTheirSentencesLanguage) {
    EXPECT_EQ(found(u"The film starred Garoa Campbell and was a hit."),
              std::vector<std::u16string>{u"Garoa Campbell"});
    EXPECT_EQ(found(u"A Garoa Fina cobriu a serra e o vale."), std::vector<std::u16string>{});
}

TEST(PersonalNamesTest, EveryListedNameCanBeFoundInAnyNormalisationForm) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    const auto names = namesIn(kGivenNames);
    ASSERT_GT(names.size(), 10000u);
    for (const std::u16string_view listed : names) {
        const std::u16string name(listed);
        // In a sentence, after a first word, so that the lone-word rule allows it.
        EXPECT_EQ(found(u"Ask " + name + u" today."), std::vector<std::u16string>{name})
            << ascii(name);
        const icu::UnicodeString decomposed = nfd->normalize(
            icu::UnicodeString(false, name.data(), std::int32_t(name.size())), status);
        EXPECT_TRUE(isGivenName(
            std::u16string_view(decomposed.getBuffer(), std::size_t(decomposed.length()))))
            << ascii(name);
    }
}

}  // namespace
}  // namespace naturallanguage
