<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>EIdSocketError</name>
    <message>
        <source>Tuntematon verkkovirhe.</source>
        <translation>Unknown network error.</translation>
    </message>
    <message>
        <source>Edellinen verkkotoiminto on vielä kesken.</source>
        <translation>The previous network operation is still in progress.</translation>
    </message>
    <message>
        <source>Verkkotoimintoa ei voi tehdä yhteyden nykyisessä tilassa.</source>
        <translation>The network operation is not possible in the connection&apos;s current state.</translation>
    </message>
    <message>
        <source>Välityspalvelin vaatii tunnistautumisen.</source>
        <translation>The proxy server requires authentication.</translation>
    </message>
    <message>
        <source>Välityspalvelin ei ottanut yhteyttä vastaan.</source>
        <translation>The proxy server refused the connection.</translation>
    </message>
    <message>
        <source>Välityspalvelin katkaisi yhteyden.</source>
        <translation>The proxy server closed the connection.</translation>
    </message>
    <message>
        <source>Välityspalvelin ei vastannut ajoissa.</source>
        <translation>The proxy server did not answer in time.</translation>
    </message>
    <message>
        <source>Välityspalvelinta ei löytynyt.</source>
        <translation>The proxy server was not found.</translation>
    </message>
    <message>
        <source>Välityspalvelimen vastaus oli virheellinen.</source>
        <translation>The proxy server&apos;s answer was invalid.</translation>
    </message>
    <message>
        <source>Suojatun yhteyden muodostaminen epäonnistui.</source>
        <translation>The secure connection could not be established.</translation>
    </message>
    <message>
        <source>Palvelimen varmenne ei ole luotettu.</source>
        <translation>The server&apos;s certificate is not trusted.</translation>
    </message>
    <message>
        <source>Palvelimen varmenne on annettu eri nimelle kuin palvelimen osoite.</source>
        <translation>The server&apos;s certificate was issued for a name other than the server&apos;s address.</translation>
    </message>
    <message>
        <source>Palvelimen varmenne ei ole voimassa.</source>
        <translation>The server&apos;s certificate is not valid now.</translation>
    </message>
    <message>
        <source>Palvelimen varmenne on peruttu.</source>
        <translation>The server&apos;s certificate has been revoked.</translation>
    </message>
    <message>
        <source>Suojatun yhteyden salauksessa tapahtui sisäinen virhe.</source>
        <translation>An internal error occurred in the encryption of the secure connection.</translation>
    </message>
    <message>
        <source>Suojatun yhteyden asetukset ovat virheelliset.</source>
        <translation>The settings of the secure connection are invalid.</translation>
    </message>
</context>
<context>
    <name>EViloConnection</name>
    <message>
        <source>Ei yhteyttä VILO palvelimeen. Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the VILO server. Try again in a moment.</translation>
    </message>
    <message>
        <source>Ei yhteyttä VILO palvelimeen (virhe: %1). Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the VILO server (error: %1). Try again in a moment.</translation>
    </message>
</context>
<context>
    <name>EViloProxyError</name>
    <message>
        <source>Ei yhteyttä välityspalvelimeen.</source>
        <translation>No connection to the proxy server.</translation>
    </message>
    <message>
        <source>Ei yhteyttä välityspalvelimeen (virhe: %1).</source>
        <translation>No connection to the proxy server (error: %1).</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Tyyliä &apos;%1&apos; ei löydy.</source>
        <translation>Style &apos;%1&apos; not found.</translation>
    </message>
</context>
<context>
    <name>TAbout</name>
    <message>
        <source>Tietoja ohjelmasta</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Tikla Etäleimaus</source>
        <translation>Tikla Time Clock</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TAbsenceEdit</name>
    <message>
        <source>Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the server. Try again in a moment.</translation>
    </message>
    <message>
        <source>Ei syykoodia</source>
        <translation>No reason code</translation>
    </message>
    <message>
        <source>Poissaolot</source>
        <translation>Absences</translation>
    </message>
    <message>
        <source>Syy</source>
        <translation>Reason</translation>
    </message>
    <message>
        <source>Alkaa</source>
        <translation>Starts</translation>
    </message>
    <message>
        <source>Loppuu</source>
        <translation>Ends</translation>
    </message>
    <message>
        <source>Kesto</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>Syykoodi</source>
        <translation>Reason code</translation>
    </message>
    <message>
        <source>Anna poissaolon syy!</source>
        <translation>Give the reason for the absence!</translation>
    </message>
    <message>
        <source>Lisää</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Poista</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Tallenna</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Näytä kaikki poissaolot</source>
        <translation>Show all absences</translation>
    </message>
    <message>
        <source>Alkupäivämäärä puuttuu!</source>
        <translation>The start date is missing!</translation>
    </message>
    <message>
        <source>Alkupäivämäärä ei kelpaa!</source>
        <translation>The start date is not valid!</translation>
    </message>
    <message>
        <source>Anna loppupäivämäärä!</source>
        <translation>Give the end date!</translation>
    </message>
    <message>
        <source>Loppupäivämäärä ei kelpaa!</source>
        <translation>The end date is not valid!</translation>
    </message>
    <message>
        <source>Tallennetaanko muutokset?</source>
        <translation>Save the changes?</translation>
    </message>
</context>
<context>
    <name>TAbsenceForm</name>
    <message>
        <source>Ilmoita poissaolo</source>
        <translation>Report absence</translation>
    </message>
    <message>
        <source>Ei syykoodia</source>
        <translation>No reason code</translation>
    </message>
    <message>
        <source>Valitse syykoodi</source>
        <translation>Choose a reason code</translation>
    </message>
    <message>
        <source>Poissaolon syy:</source>
        <translation>Reason for absence:</translation>
    </message>
    <message>
        <source>Paluuaika:</source>
        <translation>Return time:</translation>
    </message>
    <message>
        <source>Viesti läsnäolotauluun</source>
        <translation>Board message</translation>
    </message>
    <message>
        <source>Viesti läsnäolotauluun:</source>
        <translation>Board message:</translation>
    </message>
    <message>
        <source>Viesti:</source>
        <translation>Message:</translation>
    </message>
    <message>
        <source>Ilmoita</source>
        <translation>Report</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the server. Try again in a moment.</translation>
    </message>
    <message>
        <source>Poissaolon ilmoittaminen ei onnistunut.</source>
        <translation>The absence could not be reported.</translation>
    </message>
</context>
<context>
    <name>TAutostart</name>
    <message>
        <source>Rekisteriarvoa %1\%2 ei voi kirjoittaa.</source>
        <translation>Cannot write the registry value %1\%2.</translation>
    </message>
    <message>
        <source>Tiedostoa %1 ei voi poistaa.</source>
        <translation>Cannot remove the file %1.</translation>
    </message>
    <message>
        <source>Kansiota %1 ei voi luoda.</source>
        <translation>Cannot create the folder %1.</translation>
    </message>
    <message>
        <source>Tiedostoon %1 ei voi kirjoittaa: %2</source>
        <translation>Cannot write the file %1: %2</translation>
    </message>
    <message>
        <source>Tiedostoon %1 ei voi kirjoittaa kokonaan.</source>
        <translation>Cannot write the whole file %1.</translation>
    </message>
</context>
<context>
    <name>TBrowseCodeDlg</name>
    <message>
        <source>Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the server. Try again in a moment.</translation>
    </message>
    <message>
        <source>Uusimmat</source>
        <translation>Newest</translation>
    </message>
    <message>
        <source>Vanhimmat</source>
        <translation>Oldest</translation>
    </message>
    <message>
        <source>Koodi (A-&gt;Z)</source>
        <translation>Code (A-&gt;Z)</translation>
    </message>
    <message>
        <source>Koodi (Z-&gt;A)</source>
        <translation>Code (Z-&gt;A)</translation>
    </message>
    <message>
        <source>Selite (A-&gt;Z)</source>
        <translation>Description (A-&gt;Z)</translation>
    </message>
    <message>
        <source>Selite (Z-&gt;A)</source>
        <translation>Description (Z-&gt;A)</translation>
    </message>
    <message>
        <source>Koodi</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Selite</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Lisätty</source>
        <translation>Added</translation>
    </message>
    <message>
        <source>Kirjoita hakuehto tähän...</source>
        <translation>Type what to search for...</translation>
    </message>
    <message>
        <source>&amp;Hakuehto:</source>
        <translation>&amp;Search:</translation>
    </message>
    <message>
        <source>&amp;Järjestä:</source>
        <translation>S&amp;ort:</translation>
    </message>
    <message>
        <source>Poista</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Poista kaikki</source>
        <translation>Remove all</translation>
    </message>
    <message>
        <source>Edellinen</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Seuraava</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Valitse</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>Valitse %1</source>
        <translation>Choose %1</translation>
    </message>
    <message>
        <source>Hakuehto</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Koodit</source>
        <translation>Codes</translation>
    </message>
</context>
<context>
    <name>TChangePasswordDlg</name>
    <message>
        <source>Vaihda salasana</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>Salasanat eivät täsmää</source>
        <translation>The passwords do not match</translation>
    </message>
    <message>
        <source>Vanha salasana</source>
        <translation>Old password</translation>
    </message>
    <message>
        <source>Uusi salasana</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>Vahvista salasana</source>
        <translation>Confirm password</translation>
    </message>
    <message>
        <source>Vaihda</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Väärä salasana tai uusi salasana on virheellinen.</source>
        <translation>Wrong password, or the new password is not valid.</translation>
    </message>
    <message>
        <source>Salasana vaihdettu.</source>
        <translation>Password changed.</translation>
    </message>
</context>
<context>
    <name>TClientDataSet</name>
    <message>
        <source>Field &apos;%1&apos; cannot be modified.</source>
        <translation>Field &apos;%1&apos; cannot be modified.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid %2 value for field &apos;%3&apos;.</source>
        <translation>&apos;%1&apos; is not a valid %2 value for field &apos;%3&apos;.</translation>
    </message>
    <message>
        <source>Field &apos;%1&apos; must have a value.</source>
        <translation>Field &apos;%1&apos; must have a value.</translation>
    </message>
</context>
<context>
    <name>TDBModule</name>
    <message>
        <source>Ei syykoodia</source>
        <translation>No reason code</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the server. Try again in a moment.</translation>
    </message>
    <message>
        <source>Käyttö estetty: Kohdennus valmistunut tai se ei ole enää käytössä.</source>
        <translation>Not allowed: the allocation is done or no longer in use.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; ei ole kelvollinen porttinumero.</source>
        <translation>&apos;%1&apos; is not a valid port number.</translation>
    </message>
    <message>
        <source>Kansiota %1 ei voi luoda.</source>
        <translation>Cannot create the folder %1.</translation>
    </message>
    <message>
        <source>Asetustiedostoa %1 ei voi lukea: %2</source>
        <translation>Cannot read the settings file %1: %2</translation>
    </message>
    <message>
        <source>Asetustiedostoa %1 ei voi tallentaa: %2</source>
        <translation>Cannot save the settings file %1: %2</translation>
    </message>
    <message>
        <source>Palveluun kirjautuminen ei ole mahdollista.</source>
        <translation>Logging in to the service is not possible.</translation>
    </message>
    <message>
        <source>Tarvittaessa ota yhteyttä organisaatiosi pääkäyttäjään.</source>
        <translation>If needed, contact your organisation&apos;s administrator.</translation>
    </message>
    <message>
        <source>Raportin lataus epäonnistui.</source>
        <translation>The report could not be downloaded.</translation>
    </message>
    <message>
        <source>Raporttitiedostoa ei voi luoda: %1</source>
        <translation>Cannot create the report file: %1</translation>
    </message>
    <message>
        <source>Raporttitiedostoa ei voi kirjoittaa: %1</source>
        <translation>Cannot write the report file: %1</translation>
    </message>
    <message>
        <source>Raporttia luodaan...</source>
        <translation>Creating the report...</translation>
    </message>
    <message>
        <source>Raportti luotu.</source>
        <translation>Report created.</translation>
    </message>
    <message>
        <source>Raporttia ladataan...</source>
        <translation>Downloading the report...</translation>
    </message>
    <message>
        <source>Ladattu %1</source>
        <translation>Downloaded %1</translation>
    </message>
    <message>
        <source>Raportti ladattu.</source>
        <translation>Report downloaded.</translation>
    </message>
    <message>
        <source>Tallennetaan raporttia...</source>
        <translation>Saving the report...</translation>
    </message>
    <message>
        <source>Raportti tallennettu.</source>
        <translation>Report saved.</translation>
    </message>
    <message>
        <source>Raporttitiedostoa %1 ei voi kirjoittaa: %2</source>
        <translation>Cannot write the report file %1: %2</translation>
    </message>
    <message>
        <source>Tuntematon palkkalaji.</source>
        <translation>Unknown salary type.</translation>
    </message>
    <message>
        <source>%1 ei ole kelvollinen määrä.</source>
        <translation>%1 is not a valid amount.</translation>
    </message>
    <message>
        <source>%1 on liian suuri määrä.</source>
        <translation>%1 is too large an amount.</translation>
    </message>
    <message>
        <source>Määrä ei voi olla negatiivinen.</source>
        <translation>The amount cannot be negative.</translation>
    </message>
    <message>
        <source>Aikamäärä ei voi olla negatiivinen.</source>
        <translation>The duration cannot be negative.</translation>
    </message>
    <message>
        <source>%1 ei ole kelvollinen aikamäärä.</source>
        <translation>%1 is not a valid duration.</translation>
    </message>
    <message>
        <source>Tuntien täytyy olla väliltä 0-99.</source>
        <translation>The hours must be between 0 and 99.</translation>
    </message>
    <message>
        <source>Minuuttien täytyy olla väliltä 0-59.</source>
        <translation>The minutes must be between 0 and 59.</translation>
    </message>
    <message>
        <source>%1 on liian suuri aikamäärä.</source>
        <translation>%1 is too long a duration.</translation>
    </message>
</context>
<context>
    <name>TDateTimePickerEx</name>
    <message>
        <source>Tänään: %1</source>
        <translation>Today: %1</translation>
    </message>
</context>
<context>
    <name>TDownloadForm</name>
    <message>
        <source>Ladataan...</source>
        <translation>Downloading...</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Raportin lataus epäonnistui.</source>
        <translation>The report could not be downloaded.</translation>
    </message>
    <message>
        <source>Raportti tallennettiin tiedostoon %1, mutta sitä ei voitu avata.</source>
        <translation>The report was saved to the file %1, but it could not be opened.</translation>
    </message>
    <message>
        <source>Valitulta ajalta ei ole raporttia.</source>
        <translation>There is no report for the chosen period.</translation>
    </message>
</context>
<context>
    <name>TEditForm</name>
    <message>
        <source>Leimausten muokkaus</source>
        <translation>Edit stamps</translation>
    </message>
    <message>
        <source>Sisään</source>
        <translation>In</translation>
    </message>
    <message>
        <source>Ulos</source>
        <translation>Out</translation>
    </message>
    <message>
        <source>Poissaolon syy</source>
        <translation>Absence reason</translation>
    </message>
    <message>
        <source>Lisää palkkalaji</source>
        <translation>Add salary kind</translation>
    </message>
    <message>
        <source>Lisää kohdennus</source>
        <translation>Add allocation</translation>
    </message>
    <message>
        <source>Muokkaa kohdennusta</source>
        <translation>Edit allocation</translation>
    </message>
    <message>
        <source>Lopeta kohdennus</source>
        <translation>End allocation</translation>
    </message>
    <message>
        <source>Poista kohdennus</source>
        <translation>Remove allocation</translation>
    </message>
    <message>
        <source>Poista</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Poista tapahtuma</source>
        <translation>Delete the event</translation>
    </message>
    <message>
        <source>Tallenna</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Sulje</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Sulje leimausten muokkaus</source>
        <translation>Close stamp editing</translation>
    </message>
    <message>
        <source>Työaika</source>
        <translation>Work time</translation>
    </message>
    <message>
        <source>Tarve</source>
        <translation>Required</translation>
    </message>
    <message>
        <source>Päivän tuntitarve</source>
        <translation>Hours required for the day</translation>
    </message>
    <message>
        <source>Tunnit</source>
        <translation>Hours</translation>
    </message>
    <message>
        <source>Toteutunut työaika</source>
        <translation>Work time done</translation>
    </message>
    <message>
        <source>Tarve:</source>
        <translation>Required:</translation>
    </message>
    <message>
        <source>Tarve|Päivän tuntitarve</source>
        <translation>Required|Hours required for the day</translation>
    </message>
    <message>
        <source>Tunnit:</source>
        <translation>Hours:</translation>
    </message>
    <message>
        <source>Tunnit|Toteutunut työaika</source>
        <translation>Hours|Work time done</translation>
    </message>
    <message>
        <source>Erotus:</source>
        <translation>Difference:</translation>
    </message>
    <message>
        <source>Saldo:</source>
        <translation>Balance:</translation>
    </message>
    <message>
        <source>Palkkalaji</source>
        <translation>Salary kind</translation>
    </message>
    <message>
        <source>Saldo</source>
        <translation>Balance</translation>
    </message>
    <message>
        <source>Aika</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Tapahtuma</source>
        <translation>Event</translation>
    </message>
    <message>
        <source>Syykoodi</source>
        <translation>Reason code</translation>
    </message>
    <message>
        <source>Kohdennus</source>
        <translation>Allocation</translation>
    </message>
    <message>
        <source>Kommentti</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Määrä</source>
        <translation>Amount</translation>
    </message>
    <message>
        <source>Lähde</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Ei syykoodia</source>
        <translation>No reason code</translation>
    </message>
    <message>
        <source>Tallennetaanko muutokset?</source>
        <translation>Save the changes?</translation>
    </message>
    <message>
        <source>Kirjoita kommentti:</source>
        <translation>Write a comment:</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the server. Try again in a moment.</translation>
    </message>
    <message>
        <source>Automaattinen</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>Tapahtumien muokkaus estetty. Tapahtumat hyväksytty %1 saakka.</source>
        <translation>The events cannot be edited. They are approved up to %1.</translation>
    </message>
    <message>
        <source>Tapahtumien muokkaus estetty. Saldot lukittu %1 saakka.</source>
        <translation>The events cannot be edited. The balances are locked up to %1.</translation>
    </message>
    <message>
        <source>Tapahtumien muokkaus estetty. Voit korjata omia leimauksiasi %1 alkaen.</source>
        <translation>The events cannot be edited. You can correct your own stamps from %1 on.</translation>
    </message>
    <message>
        <source>Rivi on tallennettu. Tallenna tai peruuta muut muutokset ennen kuin muokkaat sitä uudelleen.</source>
        <translation>The row has been saved. Save or cancel the other changes before you edit it again.</translation>
    </message>
    <message>
        <source>Kohdennus suljettu</source>
        <translation>Allocation closed</translation>
    </message>
    <message>
        <source>Kyllä</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Ei</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Määrää %1 ei voitu tarkistaa.</source>
        <translation>The amount %1 could not be checked.</translation>
    </message>
    <message>
        <source>%1 ei ole kelvollinen luku.</source>
        <translation>%1 is not a valid number.</translation>
    </message>
    <message>
        <source>Kalenteri</source>
        <translation>Calendar</translation>
    </message>
    <message>
        <source>Palkkatapahtumat</source>
        <translation>Salary events</translation>
    </message>
    <message>
        <source>Leimaukset</source>
        <translation>Stamps</translation>
    </message>
</context>
<context>
    <name>TEventTexts</name>
    <message>
        <source>Automaattinen leimaus</source>
        <translation>Automatic stamp</translation>
    </message>
    <message>
        <source>Korjattu leimaus</source>
        <translation>Corrected stamp</translation>
    </message>
    <message>
        <source>VILO K200 leimauspääte</source>
        <translation>VILO K200 terminal</translation>
    </message>
    <message>
        <source>VILO K300 leimauspääte</source>
        <translation>VILO K300 terminal</translation>
    </message>
    <message>
        <source>Internet/intranet-leimaus</source>
        <translation>Internet/intranet stamp</translation>
    </message>
    <message>
        <source>Muistiinkerätty leimaus</source>
        <translation>Buffered stamp</translation>
    </message>
    <message>
        <source>Lisätty leimaus</source>
        <translation>Added stamp</translation>
    </message>
    <message>
        <source>KAMO32 PC-leimaus</source>
        <translation>KAMO32 PC stamp</translation>
    </message>
    <message>
        <source>Tikla Etäleimaus</source>
        <translation>Tikla Time Clock</translation>
    </message>
    <message>
        <source>SMS-leimaus</source>
        <translation>SMS stamp</translation>
    </message>
    <message>
        <source>Selainleimaus</source>
        <translation>Browser stamp</translation>
    </message>
    <message>
        <source>Tuntematon leimaus: %1</source>
        <translation>Unknown stamp: %1</translation>
    </message>
    <message>
        <source>Ulos</source>
        <translation>Out</translation>
    </message>
    <message>
        <source>Sisään</source>
        <translation>In</translation>
    </message>
    <message>
        <source>Kohdennus</source>
        <translation>Allocation</translation>
    </message>
    <message>
        <source>Tuntikohdennus</source>
        <translation>Hour allocation</translation>
    </message>
    <message>
        <source>Saldokorjaus</source>
        <translation>Balance correction</translation>
    </message>
    <message>
        <source>Kellonaika %1 ei kelpaa.</source>
        <translation>The time %1 is not valid.</translation>
    </message>
</context>
<context>
    <name>TLoginView</name>
    <message>
        <source>Tyyliä &apos;%1&apos; ei löydy.</source>
        <translation>Style &apos;%1&apos; not found.</translation>
    </message>
    <message>
        <source>Kirjautuminen VILO työajanseurantaan</source>
        <translation>Log in to VILO time tracking</translation>
    </message>
    <message>
        <source>Portti</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>portti:</source>
        <translation>port:</translation>
    </message>
    <message>
        <source>sähköpostiosoite</source>
        <translation>email address</translation>
    </message>
    <message>
        <source>Muista kirjautuminen</source>
        <translation>Remember login</translation>
    </message>
    <message>
        <source>VILO palvelin:</source>
        <translation>VILO server:</translation>
    </message>
    <message>
        <source>Käyttäjätunnus:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>Salasana:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Uusi salasanasi</source>
        <translation>Reset password</translation>
    </message>
    <message>
        <source>Yhdistä</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Yhdistetään...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Palvelin katkaisi yhteyden.</source>
        <translation>The server closed the connection.</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen %1.</source>
        <translation>No connection to the server %1.</translation>
    </message>
    <message>
        <source>Palvelimeen %1 ei saada yhteyttä.</source>
        <translation>Cannot connect to the server %1.</translation>
    </message>
    <message>
        <source>Palvelimeen %1 ei saada yhteyttä (Virhe: %2).</source>
        <translation>Cannot connect to the server %1 (Error: %2).</translation>
    </message>
    <message>
        <source>Käyttäjätunnus tai salasana ei kelpaa.</source>
        <translation>The user name or password is not valid.</translation>
    </message>
    <message>
        <source>Yhteysvirhe.</source>
        <translation>Connection error.</translation>
    </message>
    <message>
        <source>Ei käyttöoikeutta.</source>
        <translation>Access denied.</translation>
    </message>
    <message>
        <source>Etävirhe (Koodi: %1).</source>
        <translation>Remote error (Code: %1).</translation>
    </message>
    <message>
        <source>Anna sähköpostiosoitteesi</source>
        <translation>Enter your email address</translation>
    </message>
    <message>
        <source>Sähköposti</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>Uusi salasana lähetetty osoitteeseen %1.</source>
        <translation>A new password was sent to %1.</translation>
    </message>
    <message>
        <source>Salasanan lähetys ei onnistunut. Sähköpostiosoitetta ei löytynyt</source>
        <translation>The password could not be sent. The email address was not found</translation>
    </message>
    <message>
        <source>&apos;%1&apos; ei ole kelvollinen kokonaisluku.</source>
        <translation>&apos;%1&apos; is not a valid integer.</translation>
    </message>
    <message>
        <source>VILO palvelin</source>
        <translation>VILO server</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Tikla Etäleimaus</source>
        <translation>Tikla Time Clock</translation>
    </message>
    <message>
        <source>Asetustiedostoa %1 ei voi lukea: %2</source>
        <translation>Cannot read the settings file %1: %2</translation>
    </message>
    <message>
        <source>Asetustiedostoon %1 ei voi kirjoittaa: %2</source>
        <translation>Cannot write the settings file %1: %2</translation>
    </message>
    <message>
        <source>Leimausten muokkaus</source>
        <translation>Edit stamps</translation>
    </message>
    <message>
        <source>Työaikaraportti</source>
        <translation>Work-time report</translation>
    </message>
    <message>
        <source>Tulevat poissaolot</source>
        <translation>Upcoming absences</translation>
    </message>
    <message>
        <source>Lisää palkkatapahtuma</source>
        <translation>Add salary event</translation>
    </message>
    <message>
        <source>Viesti läsnäolotauluun</source>
        <translation>Board message</translation>
    </message>
    <message>
        <source>Työvuorolista</source>
        <translation>Shift list</translation>
    </message>
    <message>
        <source>Ilmoita poissaolo</source>
        <translation>Report absence</translation>
    </message>
    <message>
        <source>Ohjelman asetukset</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Lopeta</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Kirjaudu ulos</source>
        <translation>Log out</translation>
    </message>
    <message>
        <source>Tietoja ohjelmasta</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Avaa käyttöohjeet</source>
        <translation>Open user guide</translation>
    </message>
    <message>
        <source>Päivitä ohjelma</source>
        <translation>Update program</translation>
    </message>
    <message>
        <source>TALLENNA</source>
        <translation>SAVE</translation>
    </message>
    <message>
        <source>LOPETA KOHDENNUS</source>
        <translation>END ALLOCATION</translation>
    </message>
    <message>
        <source>KOHDENNUS VALMIS</source>
        <translation>ALLOCATION DONE</translation>
    </message>
    <message>
        <source>Ohjelmisto päivitys|Päivitys ladattavissa</source>
        <translation>Software update|An update is available</translation>
    </message>
    <message>
        <source>Toiminnot</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>TIEDOT</source>
        <translation>DETAILS</translation>
    </message>
    <message>
        <source>Nimi:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Saldo:</source>
        <translation>Balance:</translation>
    </message>
    <message>
        <source>Päivän saldo:</source>
        <translation>Today&apos;s balance:</translation>
    </message>
    <message>
        <source>Päivää jäljellä:</source>
        <translation>Left today:</translation>
    </message>
    <message>
        <source>Työaikapankki:</source>
        <translation>Work-time bank:</translation>
    </message>
    <message>
        <source>Työaikapankki|Työaikapankin saldo</source>
        <translation>Work-time bank|Balance of the work-time bank</translation>
    </message>
    <message>
        <source>Päivitä</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Yhdistä</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Päivitä|Päivitä tiedot palvelimelta</source>
        <translation>Refresh|Refresh the figures from the server</translation>
    </message>
    <message>
        <source>TYÖAIKA</source>
        <translation>WORK TIME</translation>
    </message>
    <message>
        <source>Valitse syykoodi</source>
        <translation>Choose a reason code</translation>
    </message>
    <message>
        <source>Syykoodi|Valitse syykoodi</source>
        <translation>Reason code|Choose a reason code</translation>
    </message>
    <message>
        <source>Kaksoiskoodi|Valitse kaksoiskoodi</source>
        <translation>Double code|Choose a double code</translation>
    </message>
    <message>
        <source>Paluuaika|Valitse päivämäärä</source>
        <translation>Return time|Choose the date</translation>
    </message>
    <message>
        <source>Paluuaika</source>
        <translation>Return time</translation>
    </message>
    <message>
        <source>Paluuaika|Valitse kellonaika</source>
        <translation>Return time|Choose the time</translation>
    </message>
    <message>
        <source>LEIMAA</source>
        <translation>STAMP</translation>
    </message>
    <message>
        <source>Leimaa|Tallenna työaikaleimaus</source>
        <translation>Stamp|Save a work-time stamp</translation>
    </message>
    <message>
        <source>Syykoodi:</source>
        <translation>Reason code:</translation>
    </message>
    <message>
        <source>Kaksoiskoodi:</source>
        <translation>Double code:</translation>
    </message>
    <message>
        <source>Paluuaika:</source>
        <translation>Return time:</translation>
    </message>
    <message>
        <source>KOHDENNUS</source>
        <translation>ALLOCATION</translation>
    </message>
    <message>
        <source>Valitse kohdennus</source>
        <translation>Choose a target</translation>
    </message>
    <message>
        <source>Kohdennus|Valitse kohdennus</source>
        <translation>Allocation|Choose a target</translation>
    </message>
    <message>
        <source>SELAA</source>
        <translation>BROWSE</translation>
    </message>
    <message>
        <source>Selaa|Selaa kohdennuksia.</source>
        <translation>Browse|Browse allocation targets.</translation>
    </message>
    <message>
        <source>Kommentti</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Kommentti|Kirjoita kommentti. Näkyy raportilla.</source>
        <translation>Comment|Write a comment. It shows on the report.</translation>
    </message>
    <message>
        <source>Määrä</source>
        <translation>Amount</translation>
    </message>
    <message>
        <source>Määrä|Kirjoita määrä. Näkyy raportilla.</source>
        <translation>Amount|Write an amount. It shows on the report.</translation>
    </message>
    <message>
        <source>Tallenna|Tallenna kohdennus</source>
        <translation>Save|Save the allocation</translation>
    </message>
    <message>
        <source>Lopeta|Lopeta kohdennus</source>
        <translation>End|End the allocation</translation>
    </message>
    <message>
        <source>Valmis|Kohdennus valmis</source>
        <translation>Done|Allocation done</translation>
    </message>
    <message>
        <source>Kohdennus:</source>
        <translation>Allocation:</translation>
    </message>
    <message>
        <source>Kommentti:</source>
        <translation>Comment:</translation>
    </message>
    <message>
        <source>Määrä:</source>
        <translation>Amount:</translation>
    </message>
    <message>
        <source>LEIMAUSTIEDOT</source>
        <translation>STAMP DETAILS</translation>
    </message>
    <message>
        <source>Työaikaleimaus|Viimeisimmän työaikaleimaukset kellonaika ja päivämäärä</source>
        <translation>Work-time stamp|Time and date of the latest work-time stamp</translation>
    </message>
    <message>
        <source>Viesti|Viimeisin viesti</source>
        <translation>Message|The latest message</translation>
    </message>
    <message>
        <source>Kohdennus|Edellinen kohdennus</source>
        <translation>Allocation|The previous allocation</translation>
    </message>
    <message>
        <source>Aika|Edellisen kohdennuksen kellonaika ja päivämäärä</source>
        <translation>Time|Time and date of the previous allocation</translation>
    </message>
    <message>
        <source>Kommentti|Edellisen kohdennuksen komentti</source>
        <translation>Comment|Comment of the previous allocation</translation>
    </message>
    <message>
        <source>Määrä|Edellisen kohdennuksen määrä</source>
        <translation>Amount|Amount of the previous allocation</translation>
    </message>
    <message>
        <source>Viimeisin työaikaleimaus:</source>
        <translation>Latest work-time stamp:</translation>
    </message>
    <message>
        <source>Viesti:</source>
        <translation>Message:</translation>
    </message>
    <message>
        <source>Viimeisin kohdennus:</source>
        <translation>Latest allocation:</translation>
    </message>
    <message>
        <source>Aika:</source>
        <translation>Time:</translation>
    </message>
    <message>
        <source>Yhdistetään...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Yhdistetty </source>
        <translation>Connected </translation>
    </message>
    <message>
        <source>Ei yhteyttä</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>Ei verkkoyhteyttä</source>
        <translation>No network connection</translation>
    </message>
    <message>
        <source>Keskeytä</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Käyttöohjetta %1 ei voi avata.</source>
        <translation>Cannot open the user guide %1.</translation>
    </message>
    <message>
        <source>Ohjelma jatkaa toimintaansa ilmoitusalueella.</source>
        <translation>The program keeps running in the notification area.</translation>
    </message>
    <message>
        <source>Kohdennus lopetettu</source>
        <translation>Allocation ended</translation>
    </message>
    <message>
        <source>KOHDENNUS VALMIS: &apos;%1&apos;</source>
        <translation>ALLOCATION DONE: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Kohdennus</source>
        <translation>Allocation</translation>
    </message>
    <message>
        <source>&apos;%1&apos; ei ole kelvollinen desimaaliluku</source>
        <translation>&apos;%1&apos; is not a valid decimal number</translation>
    </message>
    <message>
        <source>Ei yhteyttä VILO palvelimeen. Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the VILO server. Try again in a moment.</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen %1 (verkkovirhe: %2).</source>
        <translation>No connection to the server %1 (network error: %2).</translation>
    </message>
    <message>
        <source>Palvelinta ei löytynyt.</source>
        <translation>The server was not found.</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen %1.</source>
        <translation>No connection to the server %1.</translation>
    </message>
    <message>
        <source>Ei käyttöoikeutta.</source>
        <translation>Access denied.</translation>
    </message>
    <message>
        <source>Käyttäjätunnus tai salasana ei kelpaa.</source>
        <translation>The user name or password is not valid.</translation>
    </message>
    <message>
        <source>Yhteysvirhe.</source>
        <translation>Connection error.</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen %1 (etävirhe: %2).</source>
        <translation>No connection to the server %1 (remote error: %2).</translation>
    </message>
    <message>
        <source>Ei yhteyttä välityspalvelimeen.</source>
        <translation>No connection to the proxy server.</translation>
    </message>
    <message>
        <source>Käyttäjä käynnisti toisen istunnon. Ohjelma suljetaan.</source>
        <translation>The user started another session. The program closes.</translation>
    </message>
    <message>
        <source>VILO Työajanseuranta -palvelu on pysäytetty.</source>
        <translation>The VILO time-tracking service has been stopped.</translation>
    </message>
    <message>
        <source>SISÄÄN</source>
        <translation>IN</translation>
    </message>
    <message>
        <source>ULOS</source>
        <translation>OUT</translation>
    </message>
    <message>
        <source>Ei työaikaleimauksia</source>
        <translation>No work-time stamps</translation>
    </message>
    <message>
        <source>AUTOMAATTILEIMAUS </source>
        <translation>AUTOMATIC STAMP </translation>
    </message>
    <message>
        <source>&apos;%1&apos; ei ole kelvollinen kellonaika.</source>
        <translation>&apos;%1&apos; is not a valid time.</translation>
    </message>
    <message>
        <source>Paluuaika %1 on jo mennyt. Valitse tuleva paluuaika.</source>
        <translation>The return time %1 has already passed. Choose a return time ahead.</translation>
    </message>
    <message>
        <source>Liukuma</source>
        <translation>Flexitime</translation>
    </message>
    <message>
        <source>Jousto</source>
        <translation>Flex balance</translation>
    </message>
    <message>
        <source>Saldo</source>
        <translation>Balance</translation>
    </message>
    <message>
        <source>Tämän hetkinen %1si. Paina Päivitä päivittääksesi %1.</source>
        <translation>Your current %1. Press Refresh to update it.</translation>
    </message>
    <message>
        <source>Viesti</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Kirjoita viesti</source>
        <translation>Write a message</translation>
    </message>
    <message>
        <source>Lataus epäonnistui.</source>
        <translation>The download failed.</translation>
    </message>
    <message>
        <source>Lataus epäonnistui: päivityspalvelin lähetti verkkosivun eikä asennusohjelmaa. Mitään ei asennettu.</source>
        <translation>The download failed: the update server sent a web page, not an installer. Nothing was installed.</translation>
    </message>
    <message>
        <source>Ladatulla päivityksellä ei ole allekirjoitusta, joten sen aitoutta ei voi varmistaa. Päivitys poistettiin eikä sitä asennettu.</source>
        <translation>The downloaded update has no signature, so it cannot be verified as genuine. The update was deleted and not installed.</translation>
    </message>
    <message>
        <source>Ladatun päivityksen allekirjoitus ei täsmää: tiedosto on muuttunut tai jäänyt vajaaksi. Päivitys poistettiin eikä sitä asennettu.</source>
        <translation>The signature of the downloaded update does not match: the file has changed or is incomplete. The update was deleted and not installed.</translation>
    </message>
    <message>
        <source>Päivitystä ei voi tarkistaa, koska asetuksissa ei ole kelvollista päivitysten julkista avainta. Ota yhteys järjestelmän ylläpitoon.</source>
        <translation>The update cannot be verified because the settings have no valid public key for updates. Contact your system administrator.</translation>
    </message>
    <message>
        <source>Päivitys|Päivitys ladattavissa</source>
        <translation>Update|An update is available</translation>
    </message>
    <message>
        <source>Aiemmin ladattua päivitystä %1 ei voi poistaa.</source>
        <translation>Cannot delete the previously downloaded update %1.</translation>
    </message>
    <message>
        <source>Ladataan...</source>
        <translation>Downloading...</translation>
    </message>
    <message>
        <source>Päivitys ladattu. Ohjelma suljetaan.</source>
        <translation>Update downloaded. The program closes.</translation>
    </message>
    <message>
        <source>Päivityksen asennusohjelmaa ei voitu käynnistää. Ohjelmaa ei päivitetty.</source>
        <translation>The update installer could not be started. The program was not updated.</translation>
    </message>
    <message>
        <source>Valitse päivämäärä</source>
        <translation>Choose the date</translation>
    </message>
    <message>
        <source>Valitse kellonaika</source>
        <translation>Choose the time</translation>
    </message>
    <message>
        <source>Päivityspalvelimen tarjoama versio ei ole uudempi kuin käytössä oleva versio. Mitään ei asennettu.</source>
        <translation>The version offered by the update server is not newer than the version in use. Nothing was installed.</translation>
    </message>
    <message>
        <source>Päivityspalvelimen tarjoama päivitys on toiselle ohjelmalle tai toiselle laitteistolle. Mitään ei asennettu.</source>
        <translation>The update offered by the update server is for another program or another hardware architecture. Nothing was installed.</translation>
    </message>
    <message>
        <source>Päivitys on ladattu, mutta tätä ohjelmaa ei ole asennettu paketista, joten päivitystä ei asenneta automaattisesti. Päivitetty paketti on tiedostossa %1.</source>
        <translation>The update has been downloaded, but this program was not installed from the package, so the update is not installed automatically. The updated package is in the file %1.</translation>
    </message>
    <message>
        <source>Päivitystä ei voi asentaa automaattisesti, koska järjestelmän pakettienhallinta (PackageKit) ei ole käytettävissä. Asenna päivitys päätteessä komennolla:

%1</source>
        <translation>The update cannot be installed automatically because the system's package management (PackageKit) is not available. Install the update in a terminal with the command:

%1</translation>
    </message>
    <message>
        <source>Päivityksen asennus peruttiin. Ohjelmaa ei päivitetty. Päivityksen voi asentaa myös päätteessä komennolla:

%1</source>
        <translation>The installation of the update was cancelled. The program was not updated. The update can also be installed in a terminal with the command:

%1</translation>
    </message>
    <message>
        <source>Päivityksen asennus epäonnistui: %1
Ohjelmaa ei päivitetty. Päivityksen voi asentaa myös päätteessä komennolla:

%2</source>
        <translation>The installation of the update failed: %1
The program was not updated. The update can also be installed in a terminal with the command:

%2</translation>
    </message>
</context>
<context>
    <name>TProxyContext</name>
    <message>
        <source>Välityspalvelimen osoite on puutteellinen: anna välityspalvelimen nimi ja portti (1–65535) asetuksissa.</source>
        <translation>The proxy server address is incomplete: enter the proxy server&apos;s name and port (1–65535) in the settings.</translation>
    </message>
    <message>
        <source>Tuntematon SOCKS-tunnistautumistapa %1.</source>
        <translation>Unknown SOCKS authentication method %1.</translation>
    </message>
    <message>
        <source>Tuntematon SOCKS-versio %1.</source>
        <translation>Unknown SOCKS version %1.</translation>
    </message>
    <message>
        <source>Tuntematon välityspalvelimen tyyppi %1.</source>
        <translation>Unknown proxy server type %1.</translation>
    </message>
</context>
<context>
    <name>TProxyDlg</name>
    <message>
        <source>Yhteysasetukset</source>
        <translation>Connection settings</translation>
    </message>
    <message>
        <source>Määritä välityspalvelinasetukset</source>
        <translation>Proxy server settings</translation>
    </message>
    <message>
        <source>Ei välityspalvelinta</source>
        <translation>No proxy server</translation>
    </message>
    <message>
        <source>HTTP-välityspalvelin:</source>
        <translation>HTTP proxy:</translation>
    </message>
    <message>
        <source>SOCKS-palvelin:</source>
        <translation>SOCKS server:</translation>
    </message>
    <message>
        <source>Käyttäjätunnus</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>Salasana</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Käyttäjätunnus:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>Salasana:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Anna välityspalvelimen nimi tai IP-osoite.</source>
        <translation>Enter the name or IP address of the proxy server.</translation>
    </message>
    <message>
        <source>Välityspalvelimen nimessä ei voi olla välilyöntejä.</source>
        <translation>The name of the proxy server cannot contain spaces.</translation>
    </message>
    <message>
        <source>Välityspalvelimen portin on oltava luku väliltä 1–65535.</source>
        <translation>The port of the proxy server must be a number from 1 to 65535.</translation>
    </message>
</context>
<context>
    <name>TReconcileErrorForm</name>
    <message>
        <source>Lisäys</source>
        <translation>Insertion</translation>
    </message>
    <message>
        <source>Poisto</source>
        <translation>Deletion</translation>
    </message>
    <message>
        <source>Muutos</source>
        <translation>Modification</translation>
    </message>
    <message>
        <source>Kyllä</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Ei</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Päivitysvirhe</source>
        <translation>Update error</translation>
    </message>
    <message>
        <source>Muutoksen laji: %1</source>
        <translation>Kind of change: %1</translation>
    </message>
    <message>
        <source>Palvelin ei hyväksynyt muutosta:</source>
        <translation>The server did not accept the change:</translation>
    </message>
    <message>
        <source>Kenttä</source>
        <translation>Field</translation>
    </message>
    <message>
        <source>Muutettu arvo</source>
        <translation>Changed value</translation>
    </message>
    <message>
        <source>Palvelimen arvo</source>
        <translation>Server value</translation>
    </message>
    <message>
        <source>Alkuperäinen arvo</source>
        <translation>Original value</translation>
    </message>
    <message>
        <source>Toimenpide</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>Ohita: muutos jää odottamaan</source>
        <translation>Skip: the change waits</translation>
    </message>
    <message>
        <source>Peru muutos</source>
        <translation>Take back the change</translation>
    </message>
    <message>
        <source>Korjaa: käytä muokattuja arvoja</source>
        <translation>Correct: use the edited values</translation>
    </message>
    <message>
        <source>Päivitä: ota palvelimen tiedot</source>
        <translation>Refresh: take the server&apos;s data</translation>
    </message>
    <message>
        <source>Yhdistä muutos palvelimen tietoihin</source>
        <translation>Merge the change into the server&apos;s data</translation>
    </message>
    <message>
        <source>Keskeytä</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Arvo %1 ei kelpaa kenttään %2.</source>
        <translation>The value %1 is not valid for the field %2.</translation>
    </message>
    <message>
        <source>Kentät</source>
        <translation>Fields</translation>
    </message>
</context>
<context>
    <name>TReminders</name>
    <message>
        <source>Olet ollut sisään leimattuna jo %1 h. Muista leimata ulos.</source>
        <translation>You have been stamped in for %1 h. Remember to stamp out.</translation>
    </message>
    <message>
        <source>Kello on %1 ja olet yhä sisään leimattuna. Muista leimata ulos.</source>
        <translation>It is %1 and you are still stamped in. Remember to stamp out.</translation>
    </message>
    <message>
        <source>Muistutus</source>
        <translation>Reminder</translation>
    </message>
</context>
<context>
    <name>TReportDlg</name>
    <message>
        <source>            edellistä päivää</source>
        <translation>            previous days</translation>
    </message>
    <message>
        <source>Raportointi</source>
        <translation>Reporting</translation>
    </message>
    <message>
        <source>Raportointiväli</source>
        <translation>Reporting period</translation>
    </message>
    <message>
        <source>Päiviä</source>
        <translation>Days</translation>
    </message>
    <message>
        <source>Kuukausi</source>
        <translation>Month</translation>
    </message>
    <message>
        <source>Päivämääräväli</source>
        <translation>Date range</translation>
    </message>
    <message>
        <source>Hae</source>
        <translation>Get</translation>
    </message>
    <message>
        <source>Sulje</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>TSalaryEventForm</name>
    <message>
        <source>Lisää palkkatapahtuma</source>
        <translation>Add salary event</translation>
    </message>
    <message>
        <source>Määrää %1 ei voitu tarkistaa.</source>
        <translation>The amount %1 could not be checked.</translation>
    </message>
</context>
<context>
    <name>TSalaryEventFrame</name>
    <message>
        <source>Valitse palkkalaji</source>
        <translation>Choose a salary type</translation>
    </message>
    <message>
        <source>Määrä</source>
        <translation>Amount</translation>
    </message>
    <message>
        <source>Kommentti</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Palkkalaji:</source>
        <translation>Salary type:</translation>
    </message>
    <message>
        <source>Määrä:</source>
        <translation>Amount:</translation>
    </message>
    <message>
        <source>Kommentti:</source>
        <translation>Comment:</translation>
    </message>
    <message>
        <source>Tallenna</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TSalaryEventsForm</name>
    <message>
        <source>Palkkatapahtumat</source>
        <translation>Salary events</translation>
    </message>
    <message>
        <source>Lisää palkkatapahtuma</source>
        <translation>Add salary event</translation>
    </message>
    <message>
        <source>Selite</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Määrä</source>
        <translation>Amount</translation>
    </message>
    <message>
        <source>Palkkatapahtumat %1</source>
        <translation>Salary events %1</translation>
    </message>
</context>
<context>
    <name>TSearchBarcodesDlg</name>
    <message>
        <source>Ei yhteyttä palvelimeen. Yritä hetken kuluttua uudelleen.</source>
        <translation>No connection to the server. Try again in a moment.</translation>
    </message>
    <message>
        <source>Valitse kohdennus</source>
        <translation>Choose a target</translation>
    </message>
    <message>
        <source>Viivakoodi</source>
        <translation>Barcode</translation>
    </message>
    <message>
        <source>Alkaa</source>
        <translation>Starts</translation>
    </message>
    <message>
        <source>Päättyy</source>
        <translation>Ends</translation>
    </message>
    <message>
        <source>Kirjoita hakuehto tähän...</source>
        <translation>Type what to search for...</translation>
    </message>
    <message>
        <source>Hakukenttä:</source>
        <translation>Search in:</translation>
    </message>
    <message>
        <source>Hakuehto:</source>
        <translation>Search:</translation>
    </message>
    <message>
        <source>Järjestä:</source>
        <translation>Sort:</translation>
    </message>
    <message>
        <source>Päivitä</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Valitse</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Uusimmat</source>
        <translation>Newest</translation>
    </message>
    <message>
        <source>Viivakoodit</source>
        <translation>Barcodes</translation>
    </message>
</context>
<context>
    <name>TSelectCodeDlg</name>
    <message>
        <source>Valitse syykoodi</source>
        <translation>Choose a reason code</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TSelectSalaryDlg</name>
    <message>
        <source>Valitse palkkalaji</source>
        <translation>Choose a salary type</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Palkkalajit</source>
        <translation>Salary kinds</translation>
    </message>
</context>
<context>
    <name>TSettingsDlg</name>
    <message>
        <source>Automaattinen</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>Asetukset</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>nimi tai IP-osoite</source>
        <translation>name or IP address</translation>
    </message>
    <message>
        <source>Päivitä</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Yhteysasetukset</source>
        <translation>Connection settings</translation>
    </message>
    <message>
        <source>Porttinro</source>
        <translation>Port number</translation>
    </message>
    <message>
        <source>Testaa</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>Sähköpostiosoite</source>
        <translation>Email address</translation>
    </message>
    <message>
        <source>Salasana</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Muista kirjautuminen</source>
        <translation>Remember login</translation>
    </message>
    <message>
        <source>Vaihda salasana</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>Salasana unohtunut?</source>
        <translation>Forgot your password?</translation>
    </message>
    <message>
        <source>VILO-palvelin:</source>
        <translation>VILO server:</translation>
    </message>
    <message>
        <source>Portti:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Käyttäjätunnus:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>Salasana:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Palvelimen asetukset</source>
        <translation>Server settings</translation>
    </message>
    <message>
        <source>Sisäänkirjautuminen</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Palvelin</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Valitse &quot;tyyli&quot;</source>
        <translation>Choose a style</translation>
    </message>
    <message>
        <source>Käynnistä Windowsin käynnistyessä</source>
        <translation>Start with Windows</translation>
    </message>
    <message>
        <source>Ohjelman tyyli:</source>
        <translation>Program style:</translation>
    </message>
    <message>
        <source>Muut asetukset:</source>
        <translation>Other settings:</translation>
    </message>
    <message>
        <source>Sulje ikkuna ilmoitusalueelle</source>
        <translation>Close the window to the notification area</translation>
    </message>
    <message>
        <source>Muistuta leimaamaan ulos, kun sisällä on oltu</source>
        <translation>Remind me to stamp out after being in for</translation>
    </message>
    <message>
        <source>Muistuta leimaamaan ulos kello</source>
        <translation>Remind me to stamp out at</translation>
    </message>
    <message>
        <source>Järjestelmän mukaan</source>
        <translation>System default</translation>
    </message>
    <message>
        <source>Kieli:</source>
        <translation>Language:</translation>
    </message>
    <message>
        <source>(vaihtuu, kun ohjelma käynnistetään uudelleen)</source>
        <translation>(changes when the program is restarted)</translation>
    </message>
    <message>
        <source>Muut</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>Ohjelman tiedot</source>
        <translation>Program information</translation>
    </message>
    <message>
        <source>Tietoja ohjelmasta</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Käytä</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Tikla Etäleimaus</source>
        <translation>Tikla Time Clock</translation>
    </message>
    <message>
        <source>Vilo versio: %1</source>
        <translation>Vilo version: %1</translation>
    </message>
    <message>
        <source>Anna palvelimen nimi tai IP-osoite.</source>
        <translation>Enter the name or IP address of the server.</translation>
    </message>
    <message>
        <source>Palvelimen nimessä ei voi olla välilyöntejä.</source>
        <translation>The name of the server cannot contain spaces.</translation>
    </message>
    <message>
        <source>Portin on oltava luku väliltä 1–65535.</source>
        <translation>The port must be a number from 1 to 65535.</translation>
    </message>
    <message>
        <source>Yhteys onnistui.</source>
        <translation>The connection succeeded.</translation>
    </message>
    <message>
        <source>Yhteys epäonnistui.</source>
        <translation>The connection failed.</translation>
    </message>
    <message>
        <source>Anna sähköpostisoitteesi</source>
        <translation>Enter your email address</translation>
    </message>
    <message>
        <source>Uusi salasana on lähetty sähköpostiosoitteesesi.</source>
        <translation>A new password has been sent to your email address.</translation>
    </message>
    <message>
        <source>Salasana uusinta epäonnistui.</source>
        <translation>The password could not be renewed.</translation>
    </message>
    <message>
        <source>Asetustiedostoa %1 ei voi lukea: %2</source>
        <translation>Cannot read the settings file %1: %2</translation>
    </message>
    <message>
        <source>Asetustiedostoon %1 ei voi kirjoittaa: %2</source>
        <translation>Cannot write the settings file %1: %2</translation>
    </message>
    <message>
        <source>Asetuksia ei voitu tallentaa tiedostoon %1.</source>
        <translation>The settings could not be saved to the file %1.</translation>
    </message>
    <message>
        <source>Yhdistetään...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>VILO-palvelin</source>
        <translation>VILO server</translation>
    </message>
</context>
<context>
    <name>TShiftsForm</name>
    <message>
        <source>Työvuorolista</source>
        <translation>Shift list</translation>
    </message>
    <message>
        <source>Alkaa:</source>
        <translation>Starts:</translation>
    </message>
    <message>
        <source>Viikko</source>
        <translation>Week</translation>
    </message>
    <message>
        <source>Työvuorot</source>
        <translation>Shifts</translation>
    </message>
</context>
<context>
    <name>TSplashScreenDlg</name>
    <message>
        <source>Tikla Etäleimaus</source>
        <translation>Tikla Time Clock</translation>
    </message>
    <message>
        <source>Yhdistetään...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Yhteys palvelimeen muodostetaan. Tämä voi kestää hetken.</source>
        <translation>Connecting to the server. This may take a moment.</translation>
    </message>
</context>
<context>
    <name>TTextPrompt</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Peruuta</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TTrayIcon</name>
    <message>
        <source>Leimaa sisään</source>
        <translation>Stamp in</translation>
    </message>
    <message>
        <source>Avaa Tikla</source>
        <translation>Open Tikla</translation>
    </message>
    <message>
        <source>Lopeta</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Ei yhteyttä palvelimeen</source>
        <translation>No connection to the server</translation>
    </message>
    <message>
        <source>Ulos leimattuna</source>
        <translation>Stamped out</translation>
    </message>
    <message>
        <source>Sisään leimattuna</source>
        <translation>Stamped in</translation>
    </message>
    <message>
        <source>Leimaa ulos</source>
        <translation>Stamp out</translation>
    </message>
</context>
</TS>
