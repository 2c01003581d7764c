// The feature list shown from the menu.
import { el } from '../ui/dom.js';
import { modal } from '../ui/notices.js';

export const FEATURES = [
  ['Tükenmez kalem', 'Gecikmesiz, yumuşatılmış çizgi'],
  ['Fosforlu kalem', 'Yazının üstünü kapatmadan işaretler'],
  ['Kurşun kalem', 'İnce, hafif saydam çizgi'],
  ['Silgi', 'Tüm çizgiyi ya da yalnızca dokunduğun yeri siler'],
  ['Lazer işaretçi', 'İz bırakıp kendiliğinden kaybolur'],
  ['Şekiller', 'Çizgi, ok, dikdörtgen, elips'],
  ['Metin kutusu', 'Sayfaya klavyeyle yazı ekler'],
  ['Altı hazır renk', 'Tek dokunuşla'],
  ['Özel renk', 'Renk seçiciden istediğin ton'],
  ['Kalınlık ayarı', 'Her araç kendi kalınlığını hatırlar'],
  ['Basınç duyarlılığı', 'Kalemle bastırdıkça kalınlaşır'],
  ['Geri al / yinele', 'Ctrl+Z, Ctrl+Y'],
  ['Sayfayı temizle', 'O sayfadaki tüm çizimler, geri alınabilir'],
  ['Çizimleri gizle / göster', "Asıl PDF'i temiz görmek için"],
  ['Çoklu dokunma', 'Tahtada birkaç kişi aynı anda yazar'],
  ['Avuç içi reddi', 'Kalem ekrandayken ele değen yer çizmez'],
  ['Yalnızca kalem modu', 'Kalem çizer, parmak kaydırır'],
  ['İki parmak hareketleri', 'Kaydırma ve kıstırarak yakınlaştırma'],
  ['Kalem silgi ucu', 'Kalemi çevirince ya da düğmesine basınca siler'],
  ['Araç çubuğu altta', 'Tahtada üst kenara uzanmak gerekmez'],
  ['Sayfa gezinme', 'Önceki, sonraki, sayfa numarası'],
  ['Yakınlaştırma', 'Genişliğe ve sayfaya sığdırma dahil'],
  ['Küçük resimler', 'Çizimleriyle birlikte sayfa şeridi'],
  ['Metinde arama', 'Bulunan yerler sarıyla işaretlenir'],
  ['Döndürme', 'Yan taranmış belgeler için'],
  ['Tam ekran', 'Ders ve sunum için'],
  ['Gece modu', 'Sayfayı koyu gösterir'],
  ['El aracı', 'Sürükleyerek kaydırma'],
  ['Otomatik kayıt', 'Her çizgiden sonra diske yazılır'],
  ['Kaldığın yerden devam', 'Son dosya, sayfa ve yakınlık'],
  ['Çizimli PDF kaydetme', 'Her PDF programında açılan kopya'],
  ['Sayfayı görüntü olarak kaydetme', 'PNG'],
  ['Yazdırma', 'Çizimli kopyayı yazdırmaya gönderir'],
  ['Boş tahta ve boş sayfa', 'PDF olmadan ya da araya sayfa ekleyerek'],
  ['Performans modu', 'Eski bilgisayarlar için efektleri kapatır'],
];

export const SHORTCUTS = 'Kısayollar: 1–8 araçlar · Ctrl+O aç · Ctrl+S çizimli PDF · Ctrl+F ara · ' +
  'Ctrl+Z / Ctrl+Y · Ctrl + − yakınlık · F11 tam ekran. PDF dosyasını pencereye sürükleyip bırakabilirsin.';

// The list is built as elements and handed over as markup: every text in
// it is the program's own.
export function showFeatures() {
  const box = el('div');
  box.appendChild(el('h2', '', FEATURES.length + ' özellik'));
  box.appendChild(el('p', 'sub', SHORTCUTS));
  const ol = el('ol', 'feat');
  for (const [name, desc] of FEATURES) {
    const li = el('li', '', name);
    li.appendChild(el('small', '', desc));
    ol.appendChild(li);
  }
  box.appendChild(ol);
  modal(box.innerHTML, [['Tamam', null, true]]);
}
