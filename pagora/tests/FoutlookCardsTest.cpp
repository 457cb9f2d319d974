// The number picker's address lists from vCard files.
#include <gtest/gtest.h>

#include "FoutlookCards.h"
#include "TestSupport.h"

using namespace tavrix;
using namespace tavrix::pagora;

namespace {

// Feeds vCard text and files to ParseVCards and ReadAddressList and checks which fax entries come
// out. Names turns each entry into "Name|Address", so a single comparison covers the number, order
// and content of the entries. The rest checks the number taken from an address and a file that
// does not exist.
std::vector<std::string> Names(const std::vector<CardEntry>& e) {
    std::vector<std::string> out;
    for (const CardEntry& c : e) out.push_back(c.Name + "|" + c.Address);
    return out;
}

TEST(VCards, FaxEntriesOfAllVersions) {
    // The first card breaks a quoted-printable line in the middle of N, and the second has a name
    // in ISO-8859-1. The third has no FN, so its name comes from N, turned round to "Anna
    // Schmidt". Its number is folded: the line break and one space go, the second space stays. The
    // fourth has a group prefix, a quoted type list, an escaped comma and a "tel:" that is
    // removed.
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:M=C3=BCller;J=\r\n=C3=BCrgen\r\n"
        "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller\r\n"
        "TEL;WORK;FAX:Name@+49 30 123\r\nTEL;WORK;VOICE:+49 30 999\r\nEMAIL;INTERNET:j@example.org\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:G=F6rlitz AG\r\n"
        "TEL;Fax:+49 35 1\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\nVERSION:3.0\nN:Schmidt;Anna;;;\nTEL;TYPE=WORK,FAX:+49 30\n  456\nTEL;TYPE=cell:+49 170\nEND:VCARD\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Firma\\, Berlin\r\nitem1.TEL;VALUE=uri;TYPE=\"fax,work\":tel:+49-30-789\r\n"
        "TEL;TYPE=voice:tel:+49-30-1\r\nEND:VCARD\r\n";
    const std::vector<CardEntry> e = ParseVCards(text);
    // Voice and mobile numbers are left out, so each of the four cards gives one entry.
    EXPECT_EQ(Names(e), (std::vector<std::string>{"Jürgen Müller|Name@+49 30 123", "Görlitz AG|+49 35 1",
                                                  "Anna Schmidt|+49 30 456", "Firma, Berlin|+49-30-789"}));
    ASSERT_FALSE(e.empty());
    bool email = false;
    // The property's parameter is shown in brackets after its name.
    for (const auto& [name, value] : e[0].Properties) email |= name == "EMAIL (INTERNET)" && value == "j@example.org";
    EXPECT_TRUE(email) << "the card's properties are kept for showing";
}

TEST(VCards, NumbersAndFiles) {
    // What stands before the @ is a label and is cut off. A number without an @ stays as it is.
    EXPECT_EQ(PickedNumber("Name@+49 30 123"), "+49 30 123");
    EXPECT_EQ(PickedNumber("+49 30 456"), "+49 30 456");
    runtime::test::TempDir dir;
    runtime::test::WriteFile(dir / "Kunden.vcf", "BEGIN:VCARD\nFN:A\nTEL;TYPE=FAX:1\nEND:VCARD\n");
    const auto list = ReadAddressList(dir / "Kunden.vcf");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Name, "Kunden");
    EXPECT_EQ(list->Entries.size(), 1u);
    // A missing file gives no list at all, which differs from a list without entries.
    EXPECT_FALSE(ReadAddressList(dir / "missing.vcf"));
}

}  // namespace
